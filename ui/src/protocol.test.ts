import { describe, expect, it } from 'vitest';
import { COMMAND_ARGS, SHELL_FACILITY_NAMES } from './protocol';
import { readContract } from './test/contracts';

describe('shell facilities', () => {
  it('are exactly the ones of the contracts table', () => {
    const contract = readContract('shell-facilities.json') as { facilities: { name: string }[] };
    expect([...SHELL_FACILITY_NAMES].sort()).toEqual(contract.facilities.map((f) => f.name).sort());
  });
});

describe('core commands', () => {
  it('are exactly the ones of the contracts table, with the same arguments', () => {
    const contract = readContract('core-commands.json') as { commands: { name: string; args: object }[] };
    expect(contract.commands.length).toBe(new Set(contract.commands.map((c) => c.name)).size);
    expect(COMMAND_ARGS).toEqual(Object.fromEntries(contract.commands.map((c) => [c.name, c.args])));
  });
});
