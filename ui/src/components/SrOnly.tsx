import type { ReactNode } from 'react';

/** Words that screen readers say and the eye does not need, e.g. what a short button label refers to. */
export function SrOnly({ children }: { children: ReactNode }) {
  return <span className="sr-only">{children}</span>;
}

/** What a label that repeats from card to card belongs to, heard but not shown: " (Table 2)". */
export function SrSuffix({ children }: { children: ReactNode }) {
  return (
    <>
      {' '}
      <SrOnly>({children})</SrOnly>
    </>
  );
}
