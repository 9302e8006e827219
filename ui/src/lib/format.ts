// Texts for durations, dates and clock times shown across the views.

/** Rounded to the nearest minute (halves up): "0m", "7m", "2h", "1h 5m". */
export function durationText(seconds: number): string {
  const minutes = Math.round(seconds / 60);
  const hours = Math.trunc(minutes / 60);
  const rest = minutes - hours * 60;
  if (hours === 0) return `${rest}m`;
  if (rest === 0) return `${hours}h`;
  return `${hours}h ${rest}m`;
}

/** Floored, negatives as 0, minutes always written once there are hours: "0m", "45m", "1h 0m". */
export function sidebarTimeText(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  return hours === 0 ? `${minutes}m` : `${hours}h ${minutes}m`;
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
export const WEEKDAY_HEADINGS = ['Lun', 'Mar', 'Mie', 'Jue', 'Vie', 'Sab', 'Dom'] as const;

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
