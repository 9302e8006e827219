import { describe, expect, it } from 'vitest';
import { consolePeriodBounds, csvLink, dateOfKey, mondayOf, periodText, shiftDays } from './period';

// Wednesday 16 December 2026, noon, local time.
const NOW = new Date(2026, 11, 16, 12);
const NO_RANGE = { from: '', to: '' };

describe('consolePeriodBounds gives the days each period asks for', () => {
  it.each([
    { period: 'this_week', range: NO_RANGE, days: { from: '2026-12-14', to: '2026-12-20' } },
    { period: 'last_week', range: NO_RANGE, days: { from: '2026-12-07', to: '2026-12-13' } },
    { period: 'this_month', range: NO_RANGE, days: { from: '2026-12-01', to: '2026-12-31' } },
    { period: 'last_month', range: NO_RANGE, days: { from: '2026-11-01', to: '2026-11-30' } },
    {
      period: 'range',
      range: { from: '2026-10-03', to: '2026-11-12' },
      days: { from: '2026-10-03', to: '2026-11-12' },
    },
    {
      period: 'range',
      range: { from: '2026-10-03', to: '2026-10-03' },
      days: { from: '2026-10-03', to: '2026-10-03' },
    },
    { period: 'range', range: { from: '2026-11-12', to: '2026-10-03' }, days: null },
    { period: 'range', range: { from: '2026-10-03', to: '' }, days: null },
    { period: 'range', range: { from: '2026-02-30', to: '2026-03-02' }, days: null },
  ] as const)('$period $range.from..$range.to', ({ period, range, days }) => {
    expect(consolePeriodBounds(period, NOW, range)).toEqual(days);
  });
});

describe('week steps and day keys', () => {
  it.each([
    ['2026-12-14', 7, '2026-12-21'],
    ['2026-12-28', 7, '2027-01-04'],
    ['2026-03-02', -7, '2026-02-23'],
    ['2026-03-23', 7, '2026-03-30'], // across the change to summer time
  ])('%s %+d days is %s', (key, days, shifted) => {
    expect(shiftDays(key, days)).toBe(shifted);
  });

  it.each([
    [new Date(2026, 11, 14, 0, 0), '2026-12-14'],
    [new Date(2026, 11, 20, 23, 59), '2026-12-14'],
    [new Date(2027, 0, 2, 9), '2026-12-28'],
  ])('the week of %s starts on %s', (date, monday) => {
    expect(mondayOf(date)).toBe(monday);
  });

  it.each(['2026-13-01', '2026-12-32', '14/12/2026', ''])('%j is not a day', (key) => {
    expect(dateOfKey(key)).toBeNull();
  });
});

describe('texts and links of a period', () => {
  it.each([
    [{ from: '2026-12-14', to: '2026-12-20' }, '14/12/2026 – 20/12/2026'],
    [{ from: '2026-12-14', to: '2026-12-14' }, '14/12/2026'],
  ])('%j reads %s', (days, text) => {
    expect(periodText(days)).toBe(text);
  });

  it('links the CSV of the same days', () => {
    expect(csvLink({ from: '2026-12-01', to: '2026-12-31' })).toBe(
      '/console/api/clients-report.csv?from=2026-12-01&to=2026-12-31',
    );
  });
});
