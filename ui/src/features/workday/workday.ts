// The member's working-day record as the core answers it, the calls that read and correct it,
// and the texts "Mi jornada" shows.

import { invoke } from '../../lib/bridge';
import { MONTHS, clockTime, dateKey, pad2 } from '../../lib/format';

export type PauseKind = 'idle' | 'break' | 'untracked' | 'added';
export type CorrectionField = 'start' | 'end' | 'pause';

export interface Span {
  from: string;
  to: string;
}

export interface DayPause extends Span {
  kind: PauseKind;
}

export interface DayCorrection {
  id: string;
  date: string;
  author: string;
  madeAt: string;
  field: CorrectionField;
  /** An instant for the start and the end, a span for a pause; null: none. */
  before: string | Span | null;
  after: string | Span | null;
  reason: string;
}

export interface WorkDay {
  date: string;
  start: string | null;
  end: string | null;
  pauses: DayPause[];
  workedSeconds: number;
  corrections: DayCorrection[];
  scheduledSeconds: number;
  extraSeconds: number;
}

export interface ShownDay extends WorkDay {
  closed: boolean;
}

export interface WorkMonth {
  month: string;
  member: string;
  days: WorkDay[];
  workedSeconds: number;
  scheduledSeconds: number;
  extraSeconds: number;
  closed: { month: string; closedAt: string } | null;
  confirmation: { month: string; confirmedAt: string } | null;
}

export interface IdleQuestion extends Span {
  minutes: number;
  text: string;
}

export type IdleAnswer = 'rest' | 'offline_work' | 'meeting' | 'dismiss';

export const getWorkDay = (date: string) => invoke<ShownDay>('get_work_day', { date });
export const correctWorkDay = (
  date: string,
  field: CorrectionField,
  before: string | Span | null,
  after: string | Span | null,
  reason: string,
) => invoke<ShownDay>('correct_work_day', { date, field, before, after, reason });
export const getWorkMonth = (month: string) => invoke<WorkMonth>('get_work_month', { month });
export const getWorkMonthCsv = (month: string) => invoke<string>('get_work_month_csv', { month });
export const confirmWorkMonth = (month: string) => invoke<null>('confirm_work_month', { month });
export const getIdleQuestion = () => invoke<IdleQuestion | null>('get_idle_question');
export const answerIdleQuestion = (answer: IdleAnswer, clientId: string | null = null) =>
  invoke<null>('answer_idle_question', { answer, clientId });

/** The reasons offered first; any other is written by the member. */
export const PRESET_REASONS = ['Trabajé sin ordenador', 'Olvidé pausar'] as const;

export const PAUSE_LABELS: Record<PauseKind, string> = {
  idle: 'Inactivo',
  break: 'Descanso',
  untracked: 'Sin registro',
  added: 'Añadida',
};

export const FIELD_LABELS: Record<CorrectionField, string> = { start: 'Inicio', end: 'Fin', pause: 'Pausa' };

/** "noviembre" of "2026-11". */
export function monthName(month: string): string {
  return MONTHS[Number(month.slice(5, 7)) - 1] ?? month;
}

/** Worked and scheduled time as hours and minutes: "7:05", "0:00". */
export function hoursMinutes(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds / 60));
  return `${Math.floor(whole / 60)}:${pad2(whole % 60)}`;
}

/** "11:00–11:30" of a span, in local time. */
export function spanText(span: Span): string {
  return `${clockTime(span.from)}–${clockTime(span.to)}`;
}

/** A correction's value as the record shows it: a time, a span, or "—" for none. */
export function correctionValue(value: string | Span | null): string {
  if (value === null) return '—';
  return typeof value === 'string' ? clockTime(value) : spanText(value);
}

/** The local date key of the day before or after `date` ("YYYY-MM-DD"). */
export function shiftDate(date: string, days: number): string {
  const [y, m, d] = date.split('-').map(Number);
  const shifted = new Date(y, m - 1, d + days);
  return dateKey(shifted.getFullYear(), shifted.getMonth() + 1, shifted.getDate());
}

/**
 * The instant of a local "HH:MM" on `date`, as the core reads it. `notBefore`: a time earlier
 * than it lies on the next day (an end after midnight).
 */
export function instantAt(date: string, time: string, notBefore?: string | null): string | null {
  const match = /^(\d{2}):(\d{2})$/.exec(time);
  if (!match) return null;
  const [y, m, d] = date.split('-').map(Number);
  const at = new Date(y, m - 1, d, Number(match[1]), Number(match[2]));
  if (notBefore && at.getTime() < Date.parse(notBefore)) at.setDate(at.getDate() + 1);
  return at.toISOString();
}

/** The local "HH:MM" an instant shows, for a time field; "" for none. */
export function timeField(instant: string | null): string {
  return instant ? clockTime(instant) : '';
}

/** The file a member downloads their month as. */
export function csvFileName(month: string): string {
  return `jornada-${month}.csv`;
}
