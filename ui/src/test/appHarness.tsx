// The whole frame under a fresh fake host per test: the answers every frame test needs, and the steps they share.
import { fireEvent, screen } from '@testing-library/react';
import { FakeShell } from './fakeShell';
import { session } from './fixtures';
import { fakeShellPerTest, settle, type ShellHarness } from './shellHarness';

export interface AppHarness extends ShellHarness {
  /** Opens the sample from the welcome screen and answers with this session. */
  openSample(s?: ReturnType<typeof session>): Promise<void>;
  /** The last window title the frame set. */
  lastTitle(): unknown;
}

/** Installs the fake host before each test of the file (local storage cleared, thumbnails answered) and hands it on. */
export function appHarness(onFake: (fake: FakeShell) => void): AppHarness {
  let fake: FakeShell | null = null;
  const harness = fakeShellPerTest((f) => {
    localStorage.clear();
    fake = f;
    f.answer('render_thumbnails', () => []);
    onFake(f);
  });
  return {
    ...harness,
    async openSample(s = session()) {
      fireEvent.click(screen.getByRole('button', { name: 'Open Sample Syllabus' }));
      await settle();
      await harness.release('create_sample_document', s);
    },
    lastTitle() {
      const t = fake?.all('shell:set_title') ?? [];
      return t[t.length - 1]?.args.title;
    },
  };
}
