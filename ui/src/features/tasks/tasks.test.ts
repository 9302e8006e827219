import { describe, expect, it } from 'vitest';
import { applyFilter, boardFootnote, boardSource, isDue, priorityBadge, taskGroup } from './tasks';
import type { NotionDeliverable, NotionStatus, NotionTask } from '../../lib/types';

const TODAY = '2026-12-14';
const task = (status: string, date: string | null): NotionTask => ({
  id: 't',
  title: 't',
  status,
  priority: 'Normal',
  service: '',
  date,
  url: '',
});

describe('taskGroup', () => {
  it.each([
    ['Listo', '2026-12-13', null], // done yesterday: hidden
    ['Listo', TODAY, 'today'],
    ['Listo', null, null],
    ['Listo', '', null],
    ['En progreso', TODAY, 'in_progress'], // not "today"
    ['En progreso', '2026-11-01', 'in_progress'],
    ['En progreso', null, 'in_progress'],
    ['Sin empezar', TODAY, 'today'],
    ['Sin empezar', '2026-12-20', 'not_started'],
    ['Sin empezar', null, 'not_started'],
    ['Sin empezar', '2026-12-07', null], // last week
    ['Bloqueada', TODAY, 'today'],
    ['Bloqueada', '2026-12-20', null],
  ] as const)('%s dated %j goes to %j', (status, date, group) => {
    expect(taskGroup(task(status, date), TODAY)).toBe(group);
  });
});

describe('applyFilter keeps both spellings of each state', () => {
  const items = ['Sin empezar', 'Pendiente', 'En progreso', 'En curso', 'Listo', 'Entregado', 'Otro'].map((status) => ({
    status,
  }));
  it.each([
    ['all', ['Sin empezar', 'Pendiente', 'En progreso', 'En curso', 'Listo', 'Entregado', 'Otro']],
    ['pending', ['Sin empezar', 'Pendiente']],
    ['in_progress', ['En progreso', 'En curso']],
    ['done', ['Listo', 'Entregado']],
  ] as const)('%s', (filter, kept) => {
    expect(applyFilter(items, filter).map((item) => item.status)).toEqual(kept);
  });
});

describe('badges and due dates', () => {
  it.each([
    ['Normal', null],
    ['Por Hacer Hoy', 'HOY'],
    ['', 'ALTA'],
    [null, 'ALTA'],
    ['Urgente', 'ALTA'],
  ])('priority %j shows %j', (priority, text) => {
    expect(priorityBadge(priority)?.text ?? null).toBe(text);
  });

  it.each([
    ['2026-12-13', true],
    [TODAY, true],
    ['2026-12-15', false],
    [null, false],
  ])('due %j is overdue: %s', (dueDate, due) => {
    expect(isDue({ dueDate } as NotionDeliverable, TODAY)).toBe(due);
  });
});

describe('where the board says its data comes from', () => {
  it.each([
    {
      name: 'a key in the core',
      status: { keyConfigured: true },
      source: 'notion',
      footnote: /^Mostrando datos reales de Notion\./,
    },
    { name: 'no key in the core', status: { keyConfigured: false }, source: 'no-key', footnote: null },
    { name: 'no answer (older core or failed call)', status: undefined, source: 'unknown', footnote: /^Haz clic/ },
    { name: 'an answer without the flag', status: {} as NotionStatus, source: 'unknown', footnote: /^Haz clic/ },
    {
      name: 'a flag that is not a boolean',
      status: { keyConfigured: 'yes' } as unknown as NotionStatus,
      source: 'unknown',
      footnote: /^Haz clic/,
    },
  ])('$name', ({ status, source, footnote }) => {
    expect(boardSource(status)).toBe(source);
    const line = boardFootnote(boardSource(status));
    if (footnote === null) expect(line).toBeNull();
    else expect(line).toMatch(footnote);
  });
});
