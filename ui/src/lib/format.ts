// Texts for durations, dates and clock times shown across the views.

/**
 * The minutes people see of a span of seconds: the nearest whole minute, halves up, negatives as 0.
 * Every figure of the page, the console and the server's CSV is rounded by this one rule, once,
 * from its own seconds: a total is the rounding of its summed seconds, never a sum of rounded parts.
 */
export function shownMinutes(seconds: number): number {
  return Math.max(0, Math.round(seconds / 60));
}

/** Nearest minute: "0m", "7m", "2h", "1h 5m". */
export function durationText(seconds: number): string {
  const minutes = shownMinutes(seconds);
  const hours = Math.trunc(minutes / 60);
  const rest = minutes - hours * 60;
  if (hours === 0) return `${rest}m`;
  if (rest === 0) return `${hours}h`;
  return `${hours}h ${rest}m`;
}

/** Hours with a decimal comma, of the same shown minutes: "7,5h", "0,4h"; "—" under three minutes. */
export function hoursText(seconds: number): string {
  const minutes = shownMinutes(seconds);
  if (minutes < 3) return '—';
  // Tenths of an hour are 6 minutes each: counted in whole numbers, halves up, never through a float's digits.
  const tenths = Math.round(minutes / 6);
  return `${Math.trunc(tenths / 10)},${tenths % 10}h`;
}

const WEEKDAYS = ['domingo', 'lunes', 'martes', 'miércoles', 'jueves', 'viernes', 'sábado'];
/** Spanish month names, January first. */
export const MONTHS = [
  'enero',
  'febrero',
  'marzo',
  'abril',
  'mayo',
  'junio',
  'julio',
  'agosto',
  'septiembre',
  'octubre',
  'noviembre',
  'diciembre',
];

/** The local date in Spanish long form: "lunes, 14 de diciembre de 2026". */
export function longDate(date: Date): string {
  return `${WEEKDAYS[date.getDay()]}, ${date.getDate()} de ${MONTHS[date.getMonth()]} de ${date.getFullYear()}`;
}

/** Two digits: 5 as "05". */
export const pad2 = (n: number) => String(n).padStart(2, '0');

/** "09:05" of an hour and a minute. */
export const hourMinute = (hours: number, minutes: number) => `${pad2(hours)}:${pad2(minutes)}`;

/** Spanish weekday headings, Monday first (the calendar grid and the work days). */
export const WEEKDAY_HEADINGS = ['Lun', 'Mar', 'Mié', 'Jue', 'Vie', 'Sáb', 'Dom'] as const;

/** The local date key "YYYY-MM-DD" of a year, month (1 to 12) and day. */
export function dateKey(year: number, month: number, day: number): string {
  return `${String(year).padStart(4, '0')}-${pad2(month)}-${pad2(day)}`;
}

export function localDateKey(date: Date): string {
  return dateKey(date.getFullYear(), date.getMonth() + 1, date.getDate());
}

/** 24-hour local "HH:MM" of a moment. */
export function clockOf(date: Date): string {
  return hourMinute(date.getHours(), date.getMinutes());
}

/** Day and month of a local date, "14/12". */
export function dayMonth(date: Date): string {
  return `${pad2(date.getDate())}/${pad2(date.getMonth() + 1)}`;
}

/** 24-hour local "HH:MM" of an instant's text, or "--:--" when it is not a readable date. */
export function clockTime(instant: string | null | undefined): string {
  if (!instant) return '--:--';
  const date = new Date(instant);
  if (Number.isNaN(date.getTime())) return '--:--';
  return clockOf(date);
}
