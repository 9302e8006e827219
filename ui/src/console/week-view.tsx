import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useState } from 'react';
import { Card, ViewFrame, ViewHeader } from '../components/view-frame';
import { Explained } from '../components/explained';
import { PRODUCTIVITY_EXPLANATION } from '../features/team/team';
import { WEEKDAY_HEADINGS, dayMonth, durationText } from '../lib/format';
import { useBridgeQuery } from '../lib/use-bridge-query';
import { request } from './api';
import { Empty, ErrorCard, Loading, SECONDARY_BUTTON, logFailure } from './parts';
import { dateOfKey, mondayOf, periodText, shiftDays } from './period';
import { shareText } from './figures';
import type { WeekReport } from './types';

/** "Semana": worked hours of every member on each day of a chosen week. */
export function WeekView() {
  const [start, setStart] = useState(() => mondayOf(new Date()));
  const thisWeek = mondayOf(new Date());
  return (
    <ViewFrame width="wide">
      <ViewHeader
        title="Semana"
        subtitle={periodText({ from: start, to: shiftDays(start, 6) })}
        aside={
          <div className="flex items-center gap-2" role="group" aria-label="Cambiar de semana">
            <button
              type="button"
              className={SECONDARY_BUTTON}
              onClick={() => setStart(shiftDays(start, -7))}
              aria-label="Semana anterior"
            >
              <ChevronLeft size={16} />
            </button>
            <button
              type="button"
              className={SECONDARY_BUTTON}
              disabled={start === thisWeek}
              onClick={() => setStart(thisWeek)}
            >
              Esta semana
            </button>
            <button
              type="button"
              className={SECONDARY_BUTTON}
              onClick={() => setStart(shiftDays(start, 7))}
              aria-label="Semana siguiente"
            >
              <ChevronRight size={16} />
            </button>
          </div>
        }
      />
      {/* A week of its own: a later answer for an earlier week never lands on this one. */}
      <WeekGrid key={start} start={start} />
    </ViewFrame>
  );
}

const cell = (seconds: number) => (seconds > 0 ? durationText(seconds) : '—');

function WeekGrid({ start }: { start: string }) {
  const week = useBridgeQuery(() => request<WeekReport>('GET', `/console/api/week?start=${start}`), {
    onError: logFailure('the week'),
  });
  if (week.loading) return <Loading text="Cargando la semana…" />;
  if (week.error !== null || !week.data) {
    return <ErrorCard title="No se pudo cargar la semana" error={week.error} onRetry={() => void week.load()} />;
  }
  const { days, members, totals, total } = week.data;
  return (
    <Card className="overflow-x-auto p-0!">
      <table className="w-full text-sm tabular-nums" data-testid="week-table">
        <thead>
          <tr className="border-b border-border text-xs uppercase text-text-secondary">
            <th className="px-3 py-3 text-left font-medium">Miembro</th>
            {days.map((day, index) => {
              const date = dateOfKey(day);
              return (
                <th key={day} className="px-2 py-3 text-right font-medium whitespace-nowrap">
                  <div>{WEEKDAY_HEADINGS[index]}</div>
                  <div className="text-micro normal-case">{date ? dayMonth(date) : day}</div>
                </th>
              );
            })}
            <th className="px-2 py-3 text-right font-medium">Total</th>
            <th className="px-3 py-3 text-right font-medium">
              <Explained explanation={PRODUCTIVITY_EXPLANATION} className="ml-auto w-fit rounded">
                <span>Prod.</span>
              </Explained>
            </th>
          </tr>
        </thead>
        <tbody>
          {members.length === 0 ? (
            <tr>
              <td colSpan={days.length + 3}>
                <Empty>No hay miembros en el equipo.</Empty>
              </td>
            </tr>
          ) : (
            members.map((member) => (
              <tr key={member.id} className="border-b border-border" data-testid="week-row">
                <td className="max-w-40 truncate px-3 py-2.5 font-medium text-text-primary" title={member.name}>
                  {member.name}
                </td>
                {member.seconds.map((seconds, index) => (
                  <td
                    key={days[index]}
                    className={`px-2 py-2.5 text-right whitespace-nowrap ${seconds > 0 ? 'text-text-primary' : 'text-text-secondary'}`}
                  >
                    {cell(seconds)}
                  </td>
                ))}
                <td className="px-2 py-2.5 text-right font-semibold whitespace-nowrap text-text-primary">
                  {cell(member.total)}
                </td>
                <td className="px-3 py-2.5 text-right whitespace-nowrap text-text-secondary">
                  {shareText(member.productiveShare)}
                </td>
              </tr>
            ))
          )}
        </tbody>
        {members.length > 0 && (
          <tfoot>
            <tr className="font-semibold text-text-primary" data-testid="week-totals">
              <td className="px-3 py-3">Total</td>
              {totals.map((seconds, index) => (
                <td key={days[index]} className="px-2 py-3 text-right whitespace-nowrap">
                  {cell(seconds)}
                </td>
              ))}
              <td className="px-2 py-3 text-right whitespace-nowrap text-accent">{cell(total)}</td>
              <td />
            </tr>
          </tfoot>
        )}
      </table>
      {members.length > 0 && total === 0 && <Empty>Nadie registró horas esta semana.</Empty>}
    </Card>
  );
}
