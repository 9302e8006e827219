// Filtering and grouping of the task board's tasks and deliverables, and the look of their tags.

import type { NotionDeliverable, NotionStatus, NotionTask } from '../../lib/types';

export type TaskFilter = 'all' | 'pending' | 'in_progress' | 'done';

/** One filter serves both tabs: each keeps the task and the deliverable spelling of a state. */
export const TASK_FILTERS: readonly { id: TaskFilter; label: string; statuses?: readonly string[] }[] = [
  { id: 'all', label: 'Todas' },
  { id: 'pending', label: 'Pendiente', statuses: ['Sin empezar', 'Pendiente'] },
  { id: 'in_progress', label: 'En Progreso', statuses: ['En progreso', 'En curso'] },
  { id: 'done', label: 'Hecho', statuses: ['Listo', 'Entregado'] },
];

export function applyFilter<T extends { status: string }>(items: readonly T[], filter: TaskFilter): T[] {
  const statuses = TASK_FILTERS.find((entry) => entry.id === filter)?.statuses;
  return statuses ? items.filter((item) => statuses.includes(item.status)) : [...items];
}

export type TaskGroupId = 'today' | 'in_progress' | 'not_started';

export interface TaskGroups {
  today: NotionTask[];
  in_progress: NotionTask[];
  not_started: NotionTask[];
}

/** Which group a task is listed under, if any; `today` is the local "YYYY-MM-DD". */
export function taskGroup(task: NotionTask, today: string): TaskGroupId | null {
  const date = task.date ?? '';
  if (task.status === 'Listo' && date !== '' && date < today) return null;
  if (date === today && task.status !== 'En progreso') return 'today';
  if (task.status === 'En progreso') return 'in_progress';
  if (task.status === 'Sin empezar' && (date === '' || date >= today)) return 'not_started';
  return null;
}

export function groupTasks(tasks: readonly NotionTask[], today: string): TaskGroups {
  const groups: TaskGroups = { today: [], in_progress: [], not_started: [] };
  for (const task of tasks) {
    const group = taskGroup(task, today);
    if (group) groups[group].push(task);
  }
  return groups;
}

export function taskDotClass(status: string): string {
  switch (status) {
    case 'Sin empezar':
      return 'bg-red-400';
    case 'En progreso':
      return 'bg-blue-400';
    case 'Listo':
      return 'bg-green-400';
    default:
      return 'bg-gray-400';
  }
}

export interface Badge {
  text: string;
  className: string;
}

export function priorityBadge(priority: string | null | undefined): Badge | null {
  if (priority === 'Normal') return null;
  if (priority === 'Por Hacer Hoy') return { text: 'HOY', className: 'bg-amber-500/15 text-amber-400' };
  return { text: 'ALTA', className: 'bg-red-500/15 text-red-400' };
}

export function deliverablePillClass(status: string): string {
  switch (status) {
    case 'Pendiente':
      return 'bg-red-500/15 text-red-400 border-red-500/30';
    case 'En curso':
      return 'bg-indigo-500/15 text-indigo-400 border-indigo-500/30';
    case 'Entregado':
      return 'bg-green-500/15 text-green-400 border-green-500/30';
    default:
      return 'bg-gray-500/15 text-gray-400 border-gray-500/30';
  }
}

// Two of the agency's projects carry the name of the person they are for.
const PROJECT_CLASSES: Record<string, string> = {
  'Vestrahold Studio': 'bg-purple-500/15 text-purple-400',
  'Nuevo cliente': 'bg-emerald-500/15 text-emerald-400',
  'Lucía Ferrer': 'bg-amber-500/15 text-amber-400',
  'Diego Sanz': 'bg-indigo-500/15 text-indigo-400',
};

export function projectBadgeClass(project: string): string {
  return Object.hasOwn(PROJECT_CLASSES, project) ? PROJECT_CLASSES[project] : 'bg-gray-500/15 text-gray-400';
}

/** Due today or earlier: the date shows as overdue. */
export function isDue(deliverable: NotionDeliverable, today: string): boolean {
  return !!deliverable.dueDate && deliverable.dueDate <= today;
}

/**
 * Where the board's lists come from: Notion with the key the core holds, nowhere without one, or
 * unknown when the core did not say (an older core, or a failed call).
 */
export type BoardSource = 'notion' | 'no-key' | 'unknown';

export function boardSource(status: NotionStatus | null | undefined): BoardSource {
  if (typeof status?.keyConfigured !== 'boolean') return 'unknown';
  return status.keyConfigured ? 'notion' : 'no-key';
}

/** The line under the lists: it claims real Notion data only when the core holds a key. */
export function boardFootnote(source: BoardSource): string | null {
  switch (source) {
    case 'notion':
      return 'Mostrando datos reales de Notion. Haz clic en cualquier tarea para abrirla en Notion.';
    case 'unknown':
      return 'Haz clic en cualquier tarea para abrirla en Notion.';
    case 'no-key':
      return null;
  }
}
