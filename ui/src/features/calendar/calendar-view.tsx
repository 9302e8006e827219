import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { ViewFrame, ViewHeader } from '../../components/view-frame';
import { getActivitiesForDate, getMonthSummary, getTasksForDate } from '../../lib/bridge';
import { WEEKDAY_HEADINGS, dateKey, durationText, localDateKey } from '../../lib/format';
import {
  MONTH_NAMES,
  buildDayDetail,
  dayBarPercent,
  hoursThreshold,
  monthCells,
  shiftMonth,
  THRESHOLD_CLASSES,
  type MonthRef,
} from './calendar';
import type { Client, DaySummary } from '../../lib/types';
import { DayDetailPanel, type DetailState } from './day-detail';

/** `clients`: the page's client list, for the day detail's names and colours. */
export function CalendarView({ clients }: { clients: readonly Client[] }) {
  const [shown, setShown] = useState<MonthRef>(() => {
    const now = new Date();
    return { year: now.getFullYear(), month: now.getMonth() + 1 };
  });
  const [days, setDays] = useState<DaySummary[]>([]);
  const [selected, setSelected] = useState<number | null>(null);
  const [detail, setDetail] = useState<DetailState>(null);
  // Answers for a day or month the user has since left are dropped.
  const request = useRef(0);

  useEffect(() => {
    let current = true;
    setSelected(null);
    setDetail(null);
    request.current += 1;
    getMonthSummary(shown.year, shown.month).then(
      (list) => current && setDays(list),
      (error: unknown) => {
        console.error('Failed to fetch month summary:', error);
        if (current) setDays([]);
      },
    );
    return () => {
      current = false;
    };
  }, [shown]);

  const select = async (day: number) => {
    const ticket = ++request.current;
    if (selected === day) {
      setSelected(null);
      setDetail(null);
      return;
    }
    setSelected(day);
    setDetail({ kind: 'loading' });
    const date = dateKey(shown.year, shown.month, day);
    try {
      const [activities, tasks] = await Promise.all([getActivitiesForDate(date), getTasksForDate(date)]);
      if (ticket === request.current)
        setDetail({ kind: 'ready', detail: buildDayDetail(date, activities, tasks, clients) });
    } catch (error) {
      console.error('Failed to fetch day detail:', error);
      if (ticket === request.current) setDetail({ kind: 'failed' });
    }
  };

  const today = localDateKey(new Date());
  const byDate = new Map(days.map((day) => [day.date, day]));

  return (
    <ViewFrame width="wide">
      <ViewHeader title="Calendario" subtitle="Vista mensual de tu tiempo registrado" />
      <div className="mb-4 flex items-center justify-between">
        <MonthButton label="Mes anterior" onClick={() => setShown((m) => shiftMonth(m, -1))}>
          <ChevronLeft size={18} />
        </MonthButton>
        <h2 className="text-lg font-semibold text-text-primary" data-testid="month-title">
          {MONTH_NAMES[shown.month - 1]} {shown.year}
        </h2>
        <MonthButton label="Mes siguiente" onClick={() => setShown((m) => shiftMonth(m, 1))}>
          <ChevronRight size={18} />
        </MonthButton>
      </div>
      <div className="grid grid-cols-7 gap-1" data-testid="month-grid">
        {WEEKDAY_HEADINGS.map((heading) => (
          <div key={heading} className="pb-2 text-center text-xs font-semibold uppercase text-text-secondary">
            {heading}
          </div>
        ))}
        {monthCells(shown).map((day, index) =>
          day === null ? (
            <div key={`blank-${index}`} data-testid="blank-cell" />
          ) : (
            <DayCell
              key={day}
              day={day}
              summary={byDate.get(dateKey(shown.year, shown.month, day))}
              isToday={dateKey(shown.year, shown.month, day) === today}
              isSelected={selected === day}
              onClick={() => void select(day)}
            />
          ),
        )}
      </div>
      {selected !== null && detail !== null && <DayDetailPanel state={detail} day={selected} month={shown} />}
    </ViewFrame>
  );
}

function MonthButton({ label, onClick, children }: { label: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      onClick={onClick}
      className="rounded-lg border border-border bg-surface p-2 text-text-secondary transition-colors hover:bg-surface-hover hover:text-text-primary"
    >
      {children}
    </button>
  );
}

interface DayCellProps {
  day: number;
  summary: DaySummary | undefined;
  isToday: boolean;
  isSelected: boolean;
  onClick: () => void;
}

function DayCell({ day, summary, isToday, isSelected, onClick }: DayCellProps) {
  const hasData = !!summary && summary.totalSeconds > 0;
  const look = hasData ? THRESHOLD_CLASSES[hoursThreshold(summary.totalSeconds)] : null;
  const border = isSelected ? 'border-accent/40' : 'border-transparent hover:bg-surface-hover';
  return (
    <button
      type="button"
      onClick={onClick}
      data-testid="day-cell"
      data-has-data={hasData}
      aria-pressed={isSelected}
      className={`flex h-24 flex-col rounded-xl border p-2 text-left transition-colors ${border} ${
        hasData ? 'bg-surface' : 'bg-surface/40'
      } ${isToday ? 'ring-2 ring-accent' : ''}`}
    >
      <span className={`text-xs font-semibold ${isToday ? 'text-accent' : 'text-text-primary'}`}>{day}</span>
      {hasData && look && (
        <>
          <span className={`mt-1 text-xs font-bold tabular-nums ${look.text}`} data-testid="day-total">
            {durationText(summary.totalSeconds)}
          </span>
          <span className="mt-1 h-1 w-full overflow-hidden rounded-full bg-surface-hover">
            <span
              className={`block h-full rounded-full ${look.bar}`}
              data-testid="day-bar"
              style={{ width: `${dayBarPercent(summary.totalSeconds)}%` }}
            />
          </span>
          <span className="mt-auto flex gap-1">
            {summary.topClients.slice(0, 4).map((client, index) => (
              <span
                key={`${client.clientName}-${index}`}
                className="h-2 w-2 rounded-full"
                style={{ background: client.color }}
                title={`${client.clientName}: ${durationText(client.seconds)}`}
              />
            ))}
          </span>
        </>
      )}
    </button>
  );
}
