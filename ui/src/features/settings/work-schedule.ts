// The Settings view's form of the work schedule and its conversion to and from the core's record.

import { hourMinute } from '../../lib/format';
import type { CoreWorkSchedule } from '../../lib/types';

/** Work days as ascending day numbers, Monday 0 to Sunday 6. */
export interface PageSchedule {
  startHour: number;
  startMinute: number;
  endHour: number;
  endMinute: number;
  workDays: number[];
}

export const DEFAULT_SCHEDULE: PageSchedule = {
  startHour: 5,
  startMinute: 0,
  endHour: 21,
  endMinute: 0,
  workDays: [0, 1, 2, 3, 4],
};

export function fromCoreSchedule(core: CoreWorkSchedule): PageSchedule {
  const workDays: number[] = [];
  core.workDays.forEach((on, day) => {
    if (on && day < 7) workDays.push(day);
  });
  return {
    startHour: core.startHour,
    startMinute: core.startMinute,
    endHour: core.endHour,
    endMinute: core.endMinute,
    workDays,
  };
}

/** Saving a schedule means the user has set it, whatever its values. */
export function toCoreSchedule(page: PageSchedule): CoreWorkSchedule {
  return {
    startHour: page.startHour,
    startMinute: page.startMinute,
    endHour: page.endHour,
    endMinute: page.endMinute,
    workDays: Array.from({ length: 7 }, (_, day) => page.workDays.includes(day)),
    configured: true,
  };
}

export function toggleWorkDay(workDays: readonly number[], day: number): number[] {
  return workDays.includes(day) ? workDays.filter((d) => d !== day) : [...workDays, day].sort((a, b) => a - b);
}

/** "09:00 - 18:00 | 5 días/semana" */
export function scheduleSummary(page: PageSchedule): string {
  return `${hourMinute(page.startHour, page.startMinute)} - ${hourMinute(page.endHour, page.endMinute)} | ${page.workDays.length} días/semana`;
}
