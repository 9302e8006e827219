import { describe, expect, it } from 'vitest';
import { correctionValue, hoursMinutes, instantAt, monthName, shiftDate } from './workday';

describe('instantAt reads a local time of the day shown', () => {
  it.each([
    ['2026-11-03', '09:30', undefined, '2026-11-03T08:30:00.000Z'],
    // The spring change: 03:30 exists only in summer time.
    ['2026-03-29', '03:30', undefined, '2026-03-29T01:30:00.000Z'],
    // An end earlier than the day's start lies after midnight.
    ['2026-11-03', '00:20', '2026-11-03T21:00:00Z', '2026-11-03T23:20:00.000Z'],
    ['2026-11-03', '9:30', undefined, null],
  ])('%s %s (not before %s) is %s', (date, time, notBefore, instant) => {
    expect(instantAt(date, time, notBefore)).toBe(instant);
  });
});

describe('the texts of the record', () => {
  it('moves between days across months and clock changes', () => {
    expect(shiftDate('2026-03-01', -1)).toBe('2026-02-28');
    expect(shiftDate('2026-10-25', 1)).toBe('2026-10-26');
    expect(shiftDate('2026-12-31', 1)).toBe('2027-01-01');
  });
  it('writes hours and minutes, months and correction values', () => {
    expect(hoursMinutes(0)).toBe('0:00');
    expect(hoursMinutes(27_059)).toBe('7:30');
    expect(hoursMinutes(-60)).toBe('0:00');
    expect(monthName('2026-11')).toBe('noviembre');
    expect(correctionValue(null)).toBe('—');
    expect(correctionValue('2026-11-03T08:00:00Z')).toBe('09:00');
    expect(correctionValue({ from: '2026-11-03T10:00:00Z', to: '2026-11-03T10:30:00Z' })).toBe('11:00–11:30');
  });
});
