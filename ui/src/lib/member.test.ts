import { describe, expect, it } from 'vitest';
import { initials, memberFromProbe, memberName, memberRoleLabel } from './member';

describe('memberFromProbe reads the member the server names', () => {
  it.each([
    {
      name: 'the server’s member',
      status: 200,
      body: '{"member":{"id":"m1","name":"Lucía Ferrer","role":"member"}}',
      read: { name: 'Lucía Ferrer', role: 'member' },
    },
    {
      name: 'an admin',
      status: 200,
      body: '{"member":{"name":"Marta","role":"admin"}}',
      read: { name: 'Marta', role: 'admin' },
    },
    {
      name: 'a name with spaces around it, no role',
      status: 200,
      body: '{"member":{"name":"  Ana  "}}',
      read: { name: 'Ana', role: 'member' },
    },
    { name: 'an older server without member', status: 200, body: '{}', read: null },
    { name: 'an empty name', status: 200, body: '{"member":{"name":""}}', read: null },
    { name: 'a name that is no text', status: 200, body: '{"member":{"name":42}}', read: null },
    { name: 'a refused token', status: 401, body: '{"member":{"name":"X"}}', read: null },
    { name: 'no JSON', status: 200, body: 'ok', read: null },
    { name: 'JSON null', status: 200, body: 'null', read: null },
  ])('$name', ({ status, body, read }) => {
    expect(memberFromProbe({ status, body })).toEqual(read);
  });

  it.each([
    { member: null, name: 'Sin confirmar', role: '' },
    { member: { name: 'Lucía Ferrer', role: 'member' }, name: 'Lucía Ferrer', role: 'Miembro' },
    { member: { name: 'Marta', role: 'admin' }, name: 'Marta', role: 'Admin' },
    { member: { name: 'Eva', role: 'owner' }, name: 'Eva', role: 'owner' },
  ])('shows $name ($role), never a name the server has not confirmed', ({ member, name, role }) => {
    expect([memberName(member), memberRoleLabel(member)]).toEqual([name, role]);
  });
});

describe('initials', () => {
  it.each([
    ['Marta Olivares', 'MO'],
    ['marta', 'M'],
    ['  Ana   María  López ', 'AM'],
    ['Álvaro núñez', 'ÁN'],
    ['', ''],
  ])('%j gives %j', (name, text) => {
    expect(initials(name)).toBe(text);
  });
});
