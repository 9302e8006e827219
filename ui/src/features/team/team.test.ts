import { describe, expect, it } from 'vitest';
import { avatarColorIndex, memberStatus, productivity, teamFigures } from './team';
import type { TeamMember } from '../../lib/types';

const NOW = new Date('2026-12-14T11:40:00Z');
const minutesAgo = (minutes: number) => new Date(NOW.getTime() - minutes * 60_000).toISOString();

describe('memberStatus by minutes since last seen', () => {
  it.each([
    ['4 minutes ago', minutesAgo(4), 'Activo'],
    ['4 min 59 s ago', minutesAgo(4.99), 'Activo'],
    ['5 minutes ago', minutesAgo(5), 'Pausado'],
    ['29 minutes ago', minutesAgo(29), 'Pausado'],
    ['30 minutes ago', minutesAgo(30), 'Inactivo'],
    ['never', null, 'Inactivo'],
    ['an empty time', '', 'Inactivo'],
    ['an unreadable time', 'yesterday', 'Inactivo'],
  ])('%s', (_name, lastSeenAt, status) => {
    expect(memberStatus(lastSeenAt, NOW)).toBe(status);
  });
});

describe('avatar colour index is the 31-hash of the id modulo 8', () => {
  it.each([
    ['', 0],
    ['a', 97 % 8],
    ['ab', (97 * 31 + 98) % 8],
    // Long ids wrap at 2^32: computed with exact integers.
    [
      'member-0042-vestrahold',
      Number([...'member-0042-vestrahold'].reduce((h, c) => (h * 31n + BigInt(c.charCodeAt(0))) % 2n ** 32n, 0n) % 8n),
    ],
  ])('%j', (id, index) => {
    expect(avatarColorIndex(id)).toBe(index);
  });
});

const member = (fields: Partial<TeamMember>): TeamMember => ({
  id: 'm',
  name: 'M',
  role: 'member',
  totalSeconds: 0,
  idleSeconds: 0,
  productiveSeconds: 0,
  meetingSeconds: 0,
  lastSeenAt: null,
  currentApp: null,
  currentWindow: null,
  byClient: [],
  ...fields,
});

describe('productivity and the team figures', () => {
  it.each([
    [{ totalSeconds: 0, idleSeconds: 0, productiveSeconds: 100 }, 0],
    [{ totalSeconds: 3600, idleSeconds: 400, productiveSeconds: 3000 }, 75],
    [{ totalSeconds: 3000, idleSeconds: 0, productiveSeconds: 2999 }, 100],
  ])('%o gives %i %%', (fields, percent) => {
    expect(productivity(member(fields))).toBe(percent);
  });

  it('averages only the active members, takes the first of equal totals and counts meetings', () => {
    const members = [
      member({ name: 'A', totalSeconds: 3600, productiveSeconds: 3600, lastSeenAt: minutesAgo(1) }),
      member({ name: 'B', totalSeconds: 7200, productiveSeconds: 3600, lastSeenAt: minutesAgo(2), meetingSeconds: 60 }),
      member({ name: 'C', totalSeconds: 7200, productiveSeconds: 0, lastSeenAt: minutesAgo(40) }),
    ];
    expect(teamFigures(members, NOW)).toEqual({
      totalHours: '5,0h',
      meanProductivity: '75%',
      mostActive: 'B',
      withMeetings: 1,
    });
  });

  it('reads 0% with every member inactive and a dash without members', () => {
    expect(teamFigures([member({ productiveSeconds: 10, totalSeconds: 10 })], NOW).meanProductivity).toBe('0%');
    expect(teamFigures([], NOW)).toEqual({ totalHours: '—', meanProductivity: '0%', mostActive: '—', withMeetings: 0 });
  });
});
