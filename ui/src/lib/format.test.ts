import { describe, expect, it } from 'vitest';
import { clockOf, clockTime, dayMonth, durationText, longDate, sidebarTimeText } from './format';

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
  ])('%i s reads %s', (seconds, text) => {
    expect(durationText(seconds)).toBe(text);
  });
});

describe('sidebarTimeText floors and always shows minutes after hours', () => {
  it.each([
    [-5, '0m'],
    [0, '0m'],
    [59.9, '0m'],
    [2700, '45m'],
    [3599, '59m'],
    [3600, '1h 0m'],
    [7500, '2h 5m'],
  ])('%d s reads %s', (seconds, text) => {
    expect(sidebarTimeText(seconds)).toBe(text);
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
