/// <reference types="vite/client" />

/** The version in package.json, fixed when the front end is built. */
declare const __OVRA_VERSION__: string;
