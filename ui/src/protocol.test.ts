import { describe, expect, it } from 'vitest';
import { SHELL_FACILITY_NAMES } from './protocol';
import { readContract } from './test/contracts';

describe('shell facilities', () => {
  it('are exactly the ones of the contracts table', () => {
    const contract = readContract('shell-facilities.json') as { facilities: { name: string }[] };
    expect([...SHELL_FACILITY_NAMES].sort()).toEqual(contract.facilities.map((f) => f.name).sort());
  });
});
