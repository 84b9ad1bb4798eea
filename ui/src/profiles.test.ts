import { describe, expect, it } from 'vitest';
import { admitsPdfVersion, DEFAULT_PROFILE, PROFILES, profileOf } from './profiles';
import { readContract } from './test/contracts';

describe('profiles', () => {
  it('are exactly the rows of the contracts table, in its order', () => {
    const contract = readContract('profiles.json') as { default: string; profiles: unknown[] };
    expect(PROFILES).toEqual(contract.profiles);
    expect(DEFAULT_PROFILE).toBe(contract.default);
  });

  it('are found by id', () => {
    for (const p of PROFILES) expect(profileOf(p.id)).toEqual(p);
  });

  it.each([
    ['ua1', '1.4', true],
    ['ua1', '1.7', true],
    ['ua1', '2.0', false],
    ['ua2', '1.7', false],
    ['ua2', '2.0', true],
    ['wcag22', '1.3', true],
    ['wcag22', '2.0', true],
    ['wcag22', '', false],
  ] as const)('%s admits PDF %j: %s', (id, version, admitted) => {
    expect(admitsPdfVersion(profileOf(id), version)).toBe(admitted);
  });
});
