// The month grid, its hour thresholds and the day detail computed from one day's blocks and tasks.

import { MISSING_CLIENT_COLOR, NO_CLIENT_LABEL, UNCLASSIFIED_COLOR, findClient } from '../../lib/activity';
import type { Activity, Client, NotionTask } from '../../lib/types';

export const MONTH_NAMES = [
  'Enero',
  'Febrero',
  'Marzo',
  'Abril',
  'Mayo',
  'Junio',
  'Julio',
  'Agosto',
  'Septiembre',
  'Octubre',
  'Noviembre',
  'Diciembre',
] as const;

export interface MonthRef {
  year: number;
  /** 1 to 12 */
  month: number;
}

export function shiftMonth({ year, month }: MonthRef, by: -1 | 1): MonthRef {
  const index = year * 12 + (month - 1) + by;
  return { year: Math.floor(index / 12), month: (((index % 12) + 12) % 12) + 1 };
}

/**
 * The cells of a month under Monday-first headings: null for the blanks before the 1st, then the
 * day numbers. The last row is left short.
 */
export function monthCells({ year, month }: MonthRef): (number | null)[] {
  const first = new Date(year, month - 1, 1);
  const blanks = (first.getDay() + 6) % 7; // Monday 0 .. Sunday 6
  const days = new Date(year, month, 0).getDate();
  return [...Array<null>(blanks).fill(null), ...Array.from({ length: days }, (_, i) => i + 1)];
}

export type Threshold = 'high' | 'mid' | 'low';

/** 6 h or more is high, 3 h or more mid, less is low. */
export function hoursThreshold(seconds: number): Threshold {
  const hours = seconds / 3600;
  if (hours >= 6) return 'high';
  if (hours >= 3) return 'mid';
  return 'low';
}

export const THRESHOLD_CLASSES: Record<Threshold, { text: string; tint: string; bar: string }> = {
  high: { text: 'text-success', tint: 'bg-success/15', bar: 'bg-success' },
  mid: { text: 'text-warning', tint: 'bg-warning/15', bar: 'bg-warning' },
  low: { text: 'text-red-400', tint: 'bg-red-400/15', bar: 'bg-red-400' },
};

/** How full a day's bar is: an 8-hour day fills it. */
export function dayBarPercent(seconds: number): number {
  return Math.min(100, (seconds / 3600 / 8) * 100);
}

export type TaskStatusKind = 'done' | 'in-progress' | 'pending' | 'other';

export function normaliseStatus(status: string): string {
  return status.toLowerCase().replace(/\s+/g, '-');
}

export function taskStatusKind(status: string): TaskStatusKind {
  switch (normaliseStatus(status)) {
    case 'done':
      return 'done';
    case 'in-progress':
    case 'in_progress':
      return 'in-progress';
    case 'pending':
    case 'todo':
      return 'pending';
    default:
      return 'other';
  }
}

export function taskStatusLabel(status: string): string {
  switch (taskStatusKind(status)) {
    case 'done':
      return 'Completada';
    case 'in-progress':
      return 'En progreso';
    case 'pending':
      return 'Pendiente';
    case 'other':
      return status;
  }
}

/** Completed means the status, lower-cased, is exactly "done" (no white-space folding). */
export function isTaskDone(task: NotionTask): boolean {
  return task.status.toLowerCase() === 'done';
}

/** "1 tarea pendiente", "3 tareas pendientes", or the all-done line. */
export function pendingTasksText(done: number, total: number): string {
  if (done === total) return 'Todas las tareas completadas';
  const left = total - done;
  const s = left === 1 ? '' : 's';
  return `${left} tarea${s} pendiente${s}`;
}

export interface DayClientTime {
  name: string;
  seconds: number;
  color: string;
}

export interface DayDetail {
  date: string;
  activities: Activity[];
  tasks: NotionTask[];
  total: number;
  productive: number;
  meetings: number;
  /** Largest first. */
  perCategory: [string, number][];
  perClient: DayClientTime[];
}

/** A block's client that the client list no longer holds. */
export const OTHER_CLIENT = 'Otro cliente';

/** `clients`: the client list, for each client's name and colour. */
export function buildDayDetail(
  date: string,
  activities: Activity[],
  tasks: NotionTask[],
  clients: readonly Client[],
): DayDetail {
  let total = 0;
  let meetings = 0;
  const categories = new Map<string, number>();
  const perClient = new Map<string, DayClientTime>();
  for (const block of activities) {
    if (block.isIdle) continue;
    const seconds = block.durationSeconds;
    total += seconds;
    if (block.isMeeting) meetings += seconds;
    const category = block.category || 'unknown';
    categories.set(category, (categories.get(category) ?? 0) + seconds);
    // Clients gone from the list share one line rather than showing their internal ids; time
    // without a client has its own, so that the lines add up to the day's total.
    const client = findClient(block, clients);
    const name = block.clientId ? (client?.name ?? OTHER_CLIENT) : NO_CLIENT_LABEL;
    const color = block.clientId ? (client?.color ?? MISSING_CLIENT_COLOR) : UNCLASSIFIED_COLOR;
    const line = perClient.get(name) ?? { name, seconds: 0, color };
    line.seconds += seconds;
    perClient.set(name, line);
  }
  return {
    date,
    activities,
    tasks,
    total,
    productive: total - meetings,
    meetings,
    perCategory: [...categories].sort((a, b) => b[1] - a[1]),
    perClient: [...perClient.values()].sort((a, b) => b.seconds - a.seconds),
  };
}

/** Share of a part in a whole, rounded, as shown under the day's tiles. */
export function sharePercent(part: number, whole: number): number {
  return whole > 0 ? Math.round((part / whole) * 100) : 0;
}
