import {
  Calendar,
  Circle,
  CircleCheck,
  Clock,
  ExternalLink,
  Filter,
  KeyRound,
  RefreshCw,
  Settings,
  Tag,
  Users,
  type LucideIcon,
} from 'lucide-react';
import { useState, type ReactNode } from 'react';
import { Card, ViewFrame } from '../../components/view-frame';
import { PillGroup } from '../../components/pills';
import { Spinner } from '../../components/spinner';
import { getMyTasks, getNotionStatus, getTeamDeliverables, openLink, refreshNotionData } from '../../lib/bridge';
import { failureText } from '../../lib/failure-text';
import { clockOf, localDateKey } from '../../lib/format';
import { useBridgeQuery } from '../../lib/use-bridge-query';
import {
  TASK_FILTERS,
  applyFilter,
  boardFootnote,
  boardSource,
  deliverablePillClass,
  groupTasks,
  isDue,
  priorityBadge,
  projectBadgeClass,
  taskDotClass,
  type BoardSource,
  type TaskFilter,
} from './tasks';
import type { NotionDeliverable, NotionTask } from '../../lib/types';

type Tab = 'my' | 'team';

function open(url: string) {
  openLink(url).catch((error: unknown) => console.error('Failed to open URL:', error));
}

const loadBoard = () => Promise.all([getMyTasks(), getTeamDeliverables()]);
const logLoadFailure = (error: unknown) => console.error('Failed to load Notion data:', error);
const logStatusFailure = (error: unknown) => console.warn('Failed to read the Notion key state:', error);

export function TasksView({ onOpenSettings }: { onOpenSettings: () => void }) {
  const [tab, setTab] = useState<Tab>('my');
  const [filter, setFilter] = useState<TaskFilter>('all');
  const board = useBridgeQuery(loadBoard, { onError: logLoadFailure });
  const { loading, refreshing, updatedAt } = board;
  const [tasks, deliverables] = board.data ?? [[], []];
  const status = useBridgeQuery(getNotionStatus, { onError: logStatusFailure });
  const source = boardSource(status.data);
  const footnote = boardFootnote(source);

  // A failed refresh leaves the lists as they were, and says why until the next attempt.
  const [refreshError, setRefreshError] = useState<unknown>(null);
  const refresh = () => {
    setRefreshError(null);
    return board.refresh(refreshNotionData).catch((error: unknown) => {
      console.error('Error al actualizar datos de Notion:', error);
      setRefreshError(error);
    });
  };
  const failure = refreshError ?? board.error;

  const chooseTab = (next: Tab) => {
    setTab(next);
    setFilter('all');
  };

  const today = localDateKey(new Date());

  return (
    <ViewFrame width="medium">
      <header className="mb-8 flex items-start justify-between gap-4">
        <div>
          <div className="flex items-center gap-3">
            <h1 className="text-2xl font-semibold text-text-primary">Tareas</h1>
            <SourceBadge source={source} />
          </div>
          <p className="mt-1 text-sm text-text-secondary">Tareas reales de tu espacio de Notion</p>
        </div>
        {source !== 'no-key' && (
          <div className="flex items-center gap-3">
            {updatedAt && (
              <span className="text-xs text-text-secondary" data-testid="last-update">
                Última actualización: {clockOf(updatedAt)}
              </span>
            )}
            <button
              type="button"
              disabled={refreshing}
              onClick={() => void refresh()}
              className="flex items-center gap-1.5 rounded-lg border border-border bg-surface px-3 py-1.5 text-sm text-text-primary hover:bg-surface-hover disabled:opacity-50"
            >
              <RefreshCw size={14} className={refreshing ? 'animate-spin' : ''} />
              Actualizar
            </button>
          </div>
        )}
      </header>

      {failure !== null && source !== 'no-key' && (
        <p
          role="alert"
          className="mb-4 rounded-lg border border-red-400/30 bg-red-400/10 px-3 py-2 text-sm text-red-400"
          data-testid="tasks-error"
        >
          {failureText(failure)}
        </p>
      )}

      {source === 'no-key' ? (
        <MissingKey onOpenSettings={onOpenSettings} />
      ) : (
        <BoardLists
          tab={tab}
          filter={filter}
          tasks={tasks}
          deliverables={deliverables}
          loading={loading}
          today={today}
          onTab={chooseTab}
          onFilter={setFilter}
        />
      )}

      {footnote !== null && (
        <p className="mt-6 text-center text-xs text-text-secondary" data-testid="board-footnote">
          {footnote}
        </p>
      )}
    </ViewFrame>
  );
}

interface BoardListsProps {
  tab: Tab;
  filter: TaskFilter;
  tasks: NotionTask[];
  deliverables: NotionDeliverable[];
  loading: boolean;
  today: string;
  onTab: (tab: Tab) => void;
  onFilter: (filter: TaskFilter) => void;
}

function BoardLists({ tab, filter, tasks, deliverables, loading, today, onTab, onFilter }: BoardListsProps) {
  return (
    <>
      <div className="mb-4 flex flex-wrap items-center justify-between gap-3">
        <div className="flex gap-1 rounded-lg border border-border bg-surface p-1" role="tablist">
          <TabButton selected={tab === 'my'} onClick={() => onTab('my')}>
            Mis Tareas ({tasks.length})
          </TabButton>
          <TabButton selected={tab === 'team'} onClick={() => onTab('team')}>
            Entregas del Equipo ({deliverables.length})
          </TabButton>
        </div>
        <PillGroup
          look="tinted"
          options={TASK_FILTERS}
          chosen={filter}
          onChoose={onFilter}
          className="flex items-center gap-1"
          leading={<Filter size={14} className="mr-1 text-text-secondary" />}
        />
      </div>

      {loading ? (
        <Card className="flex items-center justify-center gap-3 py-10 text-sm text-text-secondary">
          <Spinner size={18} />
          Cargando desde Notion...
        </Card>
      ) : tab === 'my' ? (
        <MyTasks tasks={applyFilter(tasks, filter)} today={today} />
      ) : (
        <TeamDeliverables deliverables={applyFilter(deliverables, filter)} today={today} />
      )}
    </>
  );
}

/** Says where the lists come from; says nothing while the core has not told. */
function SourceBadge({ source }: { source: BoardSource }) {
  if (source === 'notion') {
    return (
      <span
        className="inline-flex items-center gap-1.5 rounded-full bg-green-400/10 px-2 py-0.5 text-xs text-green-400"
        data-testid="source-badge"
      >
        <span className="h-1.5 w-1.5 animate-pulse rounded-full bg-green-400" />
        Conectado a Notion
      </span>
    );
  }
  if (source === 'no-key') {
    return (
      <span
        className="inline-flex items-center gap-1.5 rounded-full bg-amber-400/10 px-2 py-0.5 text-xs text-amber-400"
        data-testid="source-badge"
      >
        <span className="h-1.5 w-1.5 rounded-full bg-amber-400" />
        Sin clave de Notion
      </span>
    );
  }
  return null;
}

function MissingKey({ onOpenSettings }: { onOpenSettings: () => void }) {
  return (
    <Card className="flex flex-col items-center gap-3 py-10 text-center" data-testid="missing-key">
      <KeyRound size={28} className="text-amber-400" />
      <p className="font-medium text-text-primary">Falta la clave de API de Notion</p>
      <p className="max-w-md text-sm text-text-secondary">
        Sin ella no se pueden leer tus tareas ni las entregas del equipo. Añádela en Ajustes, sección Notion.
      </p>
      <button
        type="button"
        onClick={onOpenSettings}
        className="mt-1 flex items-center gap-1.5 rounded-lg bg-accent px-3 py-1.5 text-sm text-white transition-colors hover:bg-accent-hover"
      >
        <Settings size={14} />
        Ir a Ajustes
      </button>
    </Card>
  );
}

function TabButton({ selected, onClick, children }: { selected: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      role="tab"
      aria-selected={selected}
      onClick={onClick}
      className={`rounded-md px-3 py-1.5 text-sm transition-colors ${
        selected ? 'bg-accent text-white' : 'text-text-secondary hover:text-text-primary'
      }`}
    >
      {children}
    </button>
  );
}

function EmptyList({ text }: { text: string }) {
  return (
    <Card className="flex flex-col items-center gap-2 py-10 text-center">
      <CircleCheck size={28} className="text-text-secondary/40" />
      <p className="text-sm text-text-secondary">{text}</p>
    </Card>
  );
}

const GROUPS: readonly {
  id: 'today' | 'in_progress' | 'not_started';
  label: string;
  icon: LucideIcon;
  color: string;
}[] = [
  { id: 'today', label: 'Hoy', icon: Calendar, color: 'text-amber-400' },
  { id: 'in_progress', label: 'En Progreso', icon: Clock, color: 'text-blue-400' },
  { id: 'not_started', label: 'Sin empezar', icon: Circle, color: 'text-text-secondary' },
];

function MyTasks({ tasks, today }: { tasks: NotionTask[]; today: string }) {
  const groups = groupTasks(tasks, today);
  const shown = GROUPS.filter((group) => groups[group.id].length > 0);
  if (shown.length === 0) return <EmptyList text="No hay tareas que coincidan con el filtro actual" />;
  return (
    <div className="flex flex-col gap-6">
      {shown.map(({ id, label, icon: Icon, color }) => (
        <section key={id} data-testid={`group-${id}`}>
          <h2 className={`mb-2 flex items-center gap-2 text-xs font-semibold uppercase ${color}`}>
            <Icon size={14} />
            {label} ({groups[id].length})
          </h2>
          <Card className="divide-y divide-border p-0">
            {groups[id].map((task) => (
              <TaskRow key={task.id} task={task} />
            ))}
          </Card>
        </section>
      ))}
    </div>
  );
}

function TaskRow({ task }: { task: NotionTask }) {
  const badge = priorityBadge(task.priority);
  return (
    <button
      type="button"
      onClick={() => open(task.url)}
      data-testid="task-row"
      className="group flex w-full items-center gap-3 px-4 py-3 text-left transition-colors hover:bg-surface-hover"
    >
      <span className={`h-2 w-2 shrink-0 rounded-full ${taskDotClass(task.status)}`} />
      <span className="min-w-0 flex-1">
        <span className="flex items-center gap-2">
          <span className="truncate text-sm font-medium text-text-primary">{task.title}</span>
          {badge && (
            <span className={`rounded px-1.5 py-0.5 text-micro font-semibold uppercase ${badge.className}`}>
              {badge.text}
            </span>
          )}
        </span>
        <span className="mt-1 flex items-center gap-2">
          <span className="inline-flex items-center gap-1 rounded bg-surface-hover px-1.5 py-0.5 text-mini text-text-secondary">
            <Tag size={10} />
            {task.service}
          </span>
          {task.date && <span className="text-mini text-text-secondary">{task.date}</span>}
        </span>
      </span>
      <ExternalLink size={14} className="shrink-0 text-text-secondary opacity-0 group-hover:opacity-100" />
    </button>
  );
}

function TeamDeliverables({ deliverables, today }: { deliverables: NotionDeliverable[]; today: string }) {
  if (deliverables.length === 0) return <EmptyList text="No hay entregas que coincidan con el filtro actual" />;
  return (
    <Card className="divide-y divide-border p-0">
      {deliverables.map((deliverable) => (
        <button
          key={deliverable.id}
          type="button"
          onClick={() => open(deliverable.url)}
          data-testid="deliverable-row"
          className="group flex w-full items-center gap-3 px-4 py-3 text-left transition-colors hover:bg-surface-hover"
        >
          <span
            className={`shrink-0 rounded-full border px-2 py-0.5 text-mini ${deliverablePillClass(deliverable.status)}`}
          >
            {deliverable.status}
          </span>
          <span className="min-w-0 flex-1">
            <span className="block truncate text-sm font-medium text-text-primary">{deliverable.title}</span>
            <span className="mt-1 flex items-center gap-2 text-mini">
              <span className={`rounded px-1.5 py-0.5 ${projectBadgeClass(deliverable.project)}`}>
                {deliverable.project}
              </span>
              <span className="rounded bg-surface-hover px-1.5 py-0.5 text-text-secondary">{deliverable.stage}</span>
              <span className="inline-flex items-center gap-1 text-text-secondary">
                <Users size={10} />
                {deliverable.project}
              </span>
            </span>
          </span>
          {deliverable.dueDate && (
            <span
              className={`text-mini font-medium ${isDue(deliverable, today) ? 'text-red-400' : 'text-text-secondary'}`}
              data-testid="due-date"
            >
              {deliverable.dueDate}
            </span>
          )}
          <ExternalLink size={14} className="shrink-0 text-text-secondary opacity-0 group-hover:opacity-100" />
        </button>
      ))}
    </Card>
  );
}
