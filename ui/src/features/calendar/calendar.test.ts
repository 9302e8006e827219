import { describe, expect, it } from 'vitest';
import {
  buildDayDetail,
  dayBarPercent,
  hoursThreshold,
  isTaskDone,
  monthCells,
  pendingTasksText,
  shiftMonth,
  taskStatusKind,
  taskStatusLabel,
} from './calendar';
import type { Activity, NotionTask } from '../../lib/types';
import { seedClients } from '../../lib/agency';

const CLIENTS = seedClients();

describe('monthCells puts blanks before the 1st, Monday first', () => {
  it.each([
    ['a month starting on a Sunday', 2026, 3, 6, 31],
    ['a month starting on a Monday', 2026, 6, 0, 30],
    ['February of a leap year', 2028, 2, 1, 29],
    ['February of a common year', 2027, 2, 0, 28],
  ])('%s', (_name, year, month, blanks, days) => {
    const cells = monthCells({ year, month });
    expect(cells.filter((cell) => cell === null)).toHaveLength(blanks);
    expect(cells.slice(blanks)).toEqual(Array.from({ length: days }, (_, i) => i + 1));
  });
});

describe('shiftMonth wraps the year both ways', () => {
  it.each([
    [{ year: 2026, month: 1 }, -1, { year: 2025, month: 12 }],
    [{ year: 2026, month: 12 }, 1, { year: 2027, month: 1 }],
    [{ year: 2026, month: 6 }, 1, { year: 2026, month: 7 }],
  ] as const)('%o by %i', (from, by, to) => {
    expect(shiftMonth(from, by)).toEqual(to);
  });
});

describe('calendar thresholds and bars', () => {
  it.each([
    [0, 'low', 0],
    [59, 'low', 0.2],
    [2700, 'low', 9.4],
    [10_740, 'low', 37.3], // 2 h 59 m: red, about 37 %
    [10_800, 'mid', 37.5],
    [21_599, 'mid', 75],
    [21_600, 'high', 75],
    [28_800, 'high', 100],
    [36_000, 'high', 100], // the bar never overflows
  ] as const)('%i s', (seconds, threshold, percent) => {
    expect(hoursThreshold(seconds)).toBe(threshold);
    expect(dayBarPercent(seconds)).toBeCloseTo(percent, 1);
  });
});

describe('labels of the calendar', () => {
  it.each([
    ['Done', 'done', 'Completada', true],
    ['In Progress', 'in-progress', 'En progreso', false],
    ['in_progress', 'in-progress', 'En progreso', false],
    ['in   progress', 'in-progress', 'En progreso', false],
    ['TODO', 'pending', 'Pendiente', false],
    ['Pending', 'pending', 'Pendiente', false],
    ['En revisión', 'other', 'En revisión', false],
    [' done', 'other', ' done', false],
  ])('task status %j', (status, kind, label, done) => {
    expect(taskStatusKind(status)).toBe(kind);
    expect(taskStatusLabel(status)).toBe(label);
    expect(isTaskDone({ status } as NotionTask)).toBe(done);
  });

  it.each([
    [3, 3, 'Todas las tareas completadas'],
    [0, 0, 'Todas las tareas completadas'],
    [2, 3, '1 tarea pendiente'],
    [0, 3, '3 tareas pendientes'],
  ])('%i of %i done', (done, total, text) => {
    expect(pendingTasksText(done, total)).toBe(text);
  });
});

const block = (fields: Partial<Activity>): Activity => ({
  id: 'x',
  timestampStart: '',
  timestampEnd: '',
  durationSeconds: 0,
  appName: '',
  windowTitle: '',
  confidenceScore: 0,
  isIdle: false,
  isMeeting: false,
  synced: false,
  manuallyCorrected: false,
  ...fields,
});

describe('buildDayDetail', () => {
  it('leaves idle blocks out, counts meetings in the total but not as productive, and sorts the breakdowns', () => {
    const detail = buildDayDetail(
      '2026-03-05',
      [
        block({ durationSeconds: 600, category: 'design', clientId: 'casa-lumbre' }),
        block({ durationSeconds: 1800, category: 'meeting', clientId: 'andes-outdoor', isMeeting: true }),
        block({ durationSeconds: 300, category: null }),
        block({ durationSeconds: 120, category: '' }),
        block({ durationSeconds: 900, category: 'design', clientId: 'casa-lumbre' }),
        block({ durationSeconds: 5000, category: 'idle', isIdle: true, clientId: 'casa-lumbre' }),
        block({ durationSeconds: 60, category: 'design', clientId: 'gone-1' }),
        block({ durationSeconds: 30, category: 'design', clientId: 'gone-2' }),
      ],
      [],
      CLIENTS,
    );
    expect([detail.total, detail.productive, detail.meetings]).toEqual([3810, 2010, 1800]);
    expect(detail.perCategory).toEqual([
      ['meeting', 1800],
      ['design', 1590],
      ['unknown', 420],
    ]);
    // Names and colours from the client list; clients it no longer holds share one line, and time
    // without a client has its own.
    expect(detail.perClient).toEqual([
      { name: 'Andes Outdoor', seconds: 1800, color: '#22c55e' },
      { name: 'Casa Lumbre', seconds: 1500, color: '#f97316' },
      { name: 'Sin cliente', seconds: 420, color: '#f59e0b' },
      { name: 'Otro cliente', seconds: 90, color: '#6366f1' },
    ]);
  });
});
