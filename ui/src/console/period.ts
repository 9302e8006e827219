// The days the console's views ask about: a week (Monday first, as the server counts it), the
// client report's periods, and the CSV route of a period.

import { dayMonth, localDateKey } from '../lib/format';
import { periodBounds, type PeriodBounds, type ReportPeriod } from '../features/reports/reports';

export type ConsolePeriod = ReportPeriod | 'range';

export const CONSOLE_PERIODS: readonly { id: ConsolePeriod; label: string }[] = [
  { id: 'this_week', label: 'Esta semana' },
  { id: 'last_week', label: 'Semana pasada' },
  { id: 'this_month', label: 'Este mes' },
  { id: 'last_month', label: 'Mes pasado' },
  { id: 'range', label: 'Rango' },
];

const DAY_KEY = /^(\d{4})-(\d{2})-(\d{2})$/;

/** The local date of a "YYYY-MM-DD" key, or null when it is not a real day. */
export function dateOfKey(key: string): Date | null {
  const parts = DAY_KEY.exec(key);
  if (!parts) return null;
  const date = new Date(Number(parts[1]), Number(parts[2]) - 1, Number(parts[3]));
  return localDateKey(date) === key ? date : null;
}

/** The Monday of the week holding `date`. */
export function mondayOf(date: Date): string {
  return periodBounds('this_week', date).from;
}

/** The day key `days` days after `key` (before, when negative). */
export function shiftDays(key: string, days: number): string {
  const date = dateOfKey(key);
  if (!date) throw new Error(`not a day: ${key}`);
  return localDateKey(new Date(date.getFullYear(), date.getMonth(), date.getDate() + days));
}

/**
 * The days of a chosen period around `now`; for a range, the days given, or null while they do
 * not make one (a day missing or unreadable, or the end before the start).
 */
export function consolePeriodBounds(period: ConsolePeriod, now: Date, range: PeriodBounds): PeriodBounds | null {
  if (period !== 'range') return periodBounds(period, now);
  if (!dateOfKey(range.from) || !dateOfKey(range.to) || range.from > range.to) return null;
  return range;
}

/** "14/12/2026 – 20/12/2026"; a single day once. */
export function periodText({ from, to }: PeriodBounds): string {
  const text = (key: string) => {
    const date = dateOfKey(key);
    return date ? `${dayMonth(date)}/${date.getFullYear()}` : key;
  };
  return from === to ? text(from) : `${text(from)} – ${text(to)}`;
}

/** The client report's CSV download of a period. */
export function csvLink({ from, to }: PeriodBounds): string {
  return `/console/api/clients-report.csv?${new URLSearchParams({ from, to })}`;
}
