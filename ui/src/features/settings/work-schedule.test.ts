import { describe, expect, it } from 'vitest';
import { fromCoreSchedule, scheduleSummary, toCoreSchedule, toggleWorkDay } from './work-schedule';

describe('the schedule between the page and the core', () => {
  it('turns the core’s seven flags into day numbers and back, marked as set by the user', () => {
    const core = {
      startHour: 9,
      startMinute: 10,
      endHour: 18,
      endMinute: 0,
      workDays: [true, false, true, false, true, true, false],
      configured: false,
    };
    const page = fromCoreSchedule(core);
    expect(page).toEqual({ startHour: 9, startMinute: 10, endHour: 18, endMinute: 0, workDays: [0, 2, 4, 5] });
    // A minute the editor does not offer survives a save unchanged.
    expect(toCoreSchedule(page)).toEqual({ ...core, configured: true });
  });

  it.each([
    ['removing Saturday', [0, 1, 2, 3, 4, 5], 5, [0, 1, 2, 3, 4]],
    ['adding it back', [0, 1, 2, 3, 4], 5, [0, 1, 2, 3, 4, 5]],
    ['adding Monday to the end', [3, 6], 0, [0, 3, 6]],
    ['removing the last day', [2], 2, []],
  ])('%s', (_name, days, day, result) => {
    expect(toggleWorkDay(days, day)).toEqual(result);
  });

  it.each([
    [
      { startHour: 9, startMinute: 0, endHour: 18, endMinute: 0, workDays: [0, 1, 2, 3, 4] },
      '09:00 - 18:00 | 5 días/semana',
    ],
    [{ startHour: 22, startMinute: 45, endHour: 6, endMinute: 15, workDays: [] }, '22:45 - 06:15 | 0 días/semana'],
  ])('summary %#', (page, text) => {
    expect(scheduleSummary(page)).toBe(text);
  });
});
