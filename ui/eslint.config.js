// The front end's lint: typescript-eslint's recommended rules, the two rules of hooks, and the layers of src/.
//
// Each layer imports only from the layers below it:
//   protocol.ts, analysis.ts, errors.ts  the core's records and texts
//   logic/                               pure rules
//   components/                          view pieces: values and callbacks in
//   panels/, batch/                      the inspector's panels and the folder view, built from components
//   app/                                 state, hooks and wiring; the only layer that reaches shell.ts
//   App.tsx, main.tsx                    the root that puts it together
// Tests and their helpers are not layered: they install a fake core and may render the whole application.
import js from '@eslint/js';
import { defineConfig } from 'eslint/config';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

const SHELL_WHY = 'only app/ reaches the native side: take the call as a prop or callback from app/';

// What the files of each folder of src/ may not import, and why. `dir` is the folder; `files` names files
// at the root of src/.
const LAYERS = [
  {
    dir: 'logic',
    banned: ['components', 'panels', 'batch', 'app', 'App', 'shell'],
    why: 'logic/ holds pure rules and imports nothing above it',
  },
  {
    dir: 'components',
    banned: ['panels', 'batch', 'app', 'App', 'shell'],
    why: 'components/ are the view pieces that panels, the folder view and app/ are built from',
  },
  { dir: 'panels', banned: ['batch', 'app', 'App', 'shell'], why: 'panels/ sit below app/ and beside batch/' },
  { dir: 'batch', banned: ['panels', 'app', 'App', 'shell'], why: 'batch/ sits below app/ and beside panels/' },
  { dir: 'app', banned: ['App'], why: 'only the root wires app/ together' },
  {
    files: ['protocol', 'analysis', 'errors', 'shell'],
    banned: ['logic', 'components', 'panels', 'batch', 'app', 'App', 'shell'],
    why: 'the records, texts and door of the core depend on nothing else in the front end',
  },
];

// Imports are matched as written, so the way back to src/ depends on how deep the importing file sits:
// from panels/altText/, "../../app/x" is app/x but "../logic" would be panels/logic.
function layerConfigs({ dir, files, banned, why }) {
  const depths = dir ? [1, 2, 3] : [0];
  return depths.map((depth) => {
    const up = depth === 0 ? '\\./' : `(\\.\\./){${depth}}`;
    const folder = dir ? `src/${dir}/${'*/'.repeat(depth - 1)}` : 'src/';
    const names = files ?? ['*'];
    const patterns = banned.map((t) => ({
      regex: `^${up}${t}(/|$)`,
      caseSensitive: true,
      message: t === 'shell' ? SHELL_WHY : why,
    }));
    return {
      files: names.map((n) => `${folder}${n}.{ts,tsx}`),
      ignores: ['src/**/*.test.{ts,tsx}', 'src/test/**', 'src/*/test/**'],
      rules: { 'no-restricted-imports': ['error', { patterns }] },
    };
  });
}

export default defineConfig(
  { ignores: ['dist/**', 'e2e/**', 'test-results/**'] },
  {
    files: ['src/**/*.{ts,tsx}', 'vite.config.ts'],
    extends: [js.configs.recommended, tseslint.configs.recommended],
    plugins: { 'react-hooks': reactHooks },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
    },
  },
  LAYERS.flatMap(layerConfigs),
);
