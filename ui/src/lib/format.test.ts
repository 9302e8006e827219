import { describe, expect, it } from 'vitest';
import { clockOf, clockTime, dayMonth, durationText, hoursText, longDate } from './format';

describe('durationText rounds to the nearest minute', () => {
  it.each([
    [0, '0m'],
    [29, '0m'],
    [30, '1m'], // halves round up
    [420, '7m'],
    [3570, '1h'], // 59.5 minutes round to 60
    [3600, '1h'],
    [3900, '1h 5m'],
    [7200, '2h'],
    [36_000 + 59 * 60 + 29, '10h 59m'],
    [-40, '0m'],
  ])('%i s reads %s', (seconds, text) => {
    expect(durationText(seconds)).toBe(text);
  });
});

describe('hoursText writes the same shown minutes as hours with a decimal comma', () => {
  it.each([
    [0, '—'],
    [149, '—'], // 2 minutes
    [150, '0,1h'], // 3 minutes
    [24 * 60, '0,4h'],
    [7.5 * 3600, '7,5h'],
    [10 * 3600 + 29, '10,0h'],
    [41_579, '11,6h'], // the shown 11h 33m: 11.55 h, its half rounded up
  ])('%d s reads %s', (seconds, text) => {
    expect(hoursText(seconds)).toBe(text);
  });
});

describe('dates and clock times follow Spanish conventions', () => {
  it.each([
    [new Date(2026, 11, 16, 8, 0), 'miércoles, 16 de diciembre de 2026', '08:00', '16/12'],
    [new Date(2026, 2, 1, 0, 0), 'domingo, 1 de marzo de 2026', '00:00', '01/03'],
    [new Date(2027, 0, 9, 23, 59), 'sábado, 9 de enero de 2027', '23:59', '09/01'],
    [new Date(2026, 5, 20, 13, 5), 'sábado, 20 de junio de 2026', '13:05', '20/06'],
  ])('%s', (date, long, clock, short) => {
    expect([longDate(date), clockOf(date), dayMonth(date)]).toEqual([long, clock, short]);
  });
});

describe('clockTime shows 24-hour local time (tests run in Europe/Madrid)', () => {
  it.each([
    ['2026-12-14T08:05:00Z', '09:05'],
    ['2026-07-14T20:30:00.250Z', '22:30'], // summer time, fraction ignored
    ['2026-12-14T23:10:00+00:00', '00:10'],
    ['not a date', '--:--'],
    ['', '--:--'],
  ])('%s reads %s', (instant, text) => {
    expect(clockTime(instant)).toBe(text);
  });
});
