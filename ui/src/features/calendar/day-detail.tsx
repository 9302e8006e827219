import { CircleAlert, CircleCheck, Circle, Clock, type LucideIcon } from 'lucide-react';
import { useEffect, useRef, type ReactNode } from 'react';
import { Spinner } from '../../components/spinner';
import { categoryLabel } from '../../lib/activity';
import { durationText } from '../../lib/format';
import {
  MONTH_NAMES,
  THRESHOLD_CLASSES,
  hoursThreshold,
  isTaskDone,
  pendingTasksText,
  sharePercent,
  taskStatusKind,
  taskStatusLabel,
  type DayDetail,
  type MonthRef,
  type TaskStatusKind,
} from './calendar';
import type { NotionTask } from '../../lib/types';

export type DetailState = { kind: 'loading' } | { kind: 'failed' } | { kind: 'ready'; detail: DayDetail } | null;

const STATUS_LOOK: Record<TaskStatusKind, { icon: LucideIcon; color: string; pill: string }> = {
  done: { icon: CircleCheck, color: 'text-success', pill: 'bg-success/20 text-success' },
  'in-progress': { icon: Clock, color: 'text-accent', pill: 'bg-accent/20 text-accent' },
  pending: { icon: Circle, color: 'text-warning', pill: 'bg-warning/20 text-warning' },
  other: { icon: CircleAlert, color: 'text-text-secondary', pill: 'bg-warning/20 text-warning' },
};

export function DayDetailPanel({
  state,
  day,
  month,
}: {
  state: Exclude<DetailState, null>;
  day: number;
  month: MonthRef;
}) {
  // The panel opens under the month, often below the fold: bring it into view as the day is
  // picked and again as its data arrives and it grows.
  const panel = useRef<HTMLElement>(null);
  useEffect(() => {
    panel.current?.scrollIntoView({ block: 'nearest' });
  }, [day, month, state.kind]);
  return (
    <section ref={panel} className="mt-6 rounded-2xl border border-border bg-surface p-6" data-testid="day-detail">
      {state.kind === 'loading' ? (
        <div className="flex items-center gap-3 text-sm text-text-secondary">
          <Spinner size={18} />
          Cargando datos del día…
        </div>
      ) : state.kind === 'failed' ? (
        <p className="text-sm text-text-secondary">No se pudieron cargar los datos.</p>
      ) : (
        <Detail detail={state.detail} day={day} month={month} />
      )}
    </section>
  );
}

function Section({ title, aside, children }: { title: string; aside?: ReactNode; children: ReactNode }) {
  return (
    <div className="mt-6">
      <div className="mb-3 flex items-center gap-2">
        <h3 className="text-sm font-semibold text-text-primary">{title}</h3>
        {aside}
      </div>
      {children}
    </div>
  );
}

function Detail({ detail, day, month }: { detail: DayDetail; day: number; month: MonthRef }) {
  const look = THRESHOLD_CLASSES[hoursThreshold(detail.total)];
  const done = detail.tasks.filter(isTaskDone).length;
  const taskCount = detail.tasks.length;
  const largest = Math.max(1, ...detail.perCategory.map(([, seconds]) => seconds));
  return (
    <>
      <h2 className="text-lg font-semibold text-text-primary">
        Resumen del día —{' '}
        <span className="text-accent">
          {day} de {MONTH_NAMES[month.month - 1]} {month.year}
        </span>
      </h2>

      <Section title="Horas trabajadas">
        <div className="grid grid-cols-3 gap-3" data-testid="day-tiles">
          <div className={`rounded-xl p-4 ${look.tint}`}>
            <div className="text-xs text-text-secondary">Total</div>
            <div className={`text-2xl font-bold ${look.text}`}>{durationText(detail.total)}</div>
          </div>
          <Tile caption="Productivas" value={detail.productive} total={detail.total} color="text-success" />
          <Tile caption="Reuniones" value={detail.meetings} total={detail.total} color="text-accent" />
        </div>
      </Section>

      <Section
        title="Tareas de Notion"
        aside={
          <span
            className="rounded-full bg-surface-hover px-2 py-0.5 text-micro text-text-secondary"
            data-testid="task-count"
          >
            {done}/{taskCount} completadas
          </span>
        }
      >
        {taskCount === 0 ? (
          <p className="text-sm italic text-text-secondary">No hay tareas registradas para este día.</p>
        ) : (
          <ul className="flex flex-col gap-2">
            {detail.tasks.map((task) => (
              <TaskLine key={task.id} task={task} date={detail.date} />
            ))}
          </ul>
        )}
      </Section>

      {taskCount > 0 && (
        <Section title="Tareas completadas">
          <div className="flex items-center gap-3">
            <div className="h-3 flex-1 overflow-hidden rounded-full bg-surface-hover">
              <div className="h-full rounded-full bg-success" style={{ width: `${(done / taskCount) * 100}%` }} />
            </div>
            <span className="text-sm text-text-primary">
              {done}/{taskCount}
            </span>
          </div>
          <p className="mt-2 text-xs text-text-secondary" data-testid="pending-text">
            {pendingTasksText(done, taskCount)}
          </p>
        </Section>
      )}

      {detail.perCategory.length > 0 && (
        <Section title="Desglose por categoría">
          <ul className="flex flex-col gap-2" data-testid="category-breakdown">
            {detail.perCategory.map(([category, seconds]) => (
              <li key={category}>
                <div className="mb-1 flex justify-between text-sm">
                  <span className="text-text-primary">{categoryLabel(category)}</span>
                  <span className="font-mono text-text-secondary">{durationText(seconds)}</span>
                </div>
                <div className="h-2 overflow-hidden rounded-full bg-surface-hover">
                  <div
                    className="h-full rounded-full bg-accent/70"
                    style={{ width: `${Math.round((seconds / largest) * 100)}%` }}
                  />
                </div>
              </li>
            ))}
          </ul>
        </Section>
      )}

      {detail.perClient.length > 0 && (
        <Section title="Desglose por cliente">
          <ul className="flex flex-col gap-2" data-testid="client-breakdown">
            {detail.perClient.map((client) => (
              <li key={client.name} className="flex items-center gap-2 text-sm">
                <span className="h-3 w-3 rounded-full" style={{ background: client.color }} />
                <span className="flex-1 text-text-primary">{client.name}</span>
                <span className="text-text-secondary">{durationText(client.seconds)}</span>
              </li>
            ))}
          </ul>
        </Section>
      )}

      {detail.activities.length === 0 && taskCount === 0 && (
        <p className="mt-6 text-sm italic text-text-secondary">No hay actividad registrada para este día.</p>
      )}
    </>
  );
}

function Tile({ caption, value, total, color }: { caption: string; value: number; total: number; color: string }) {
  return (
    <div className="rounded-xl bg-surface-hover p-4">
      <div className="text-xs text-text-secondary">{caption}</div>
      <div className={`text-2xl font-bold ${color}`}>{durationText(value)}</div>
      {total > 0 && <div className="mt-1 text-xs text-text-secondary">{sharePercent(value, total)}% del total</div>}
    </div>
  );
}

function TaskLine({ task, date }: { task: NotionTask; date: string }) {
  const kind = taskStatusKind(task.status);
  const look = STATUS_LOOK[kind];
  const Icon = look.icon;
  const moved = task.date !== null && task.date !== undefined && task.date !== '' && task.date !== date;
  return (
    <li className="flex items-start gap-3 rounded-lg bg-surface-hover/50 p-3" data-testid="day-task">
      <Icon size={16} className={`mt-0.5 shrink-0 ${look.color}`} data-status={kind} />
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2">
          <span className="truncate text-sm font-medium text-text-primary">{task.title}</span>
          {moved && <span className="rounded bg-warning/20 px-1.5 py-0.5 text-micro text-warning">Movida</span>}
        </div>
        <div className="mt-1 flex items-center gap-2">
          <span className={`rounded px-1.5 py-0.5 text-micro uppercase ${look.pill}`}>
            {taskStatusLabel(task.status)}
          </span>
          {task.priority && <span className="text-micro text-text-secondary">{task.priority}</span>}
          {task.service && <span className="text-micro text-text-secondary">{task.service}</span>}
        </div>
      </div>
    </li>
  );
}
