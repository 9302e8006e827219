import { Download } from 'lucide-react';
import { useState } from 'react';
import { Card, ViewFrame, ViewHeader } from '../components/view-frame';
import { PillGroup } from '../components/pills';
import { sharePercent } from '../features/calendar/calendar';
import type { PeriodBounds } from '../features/reports/reports';
import { categoryLabel } from '../lib/activity';
import { durationText } from '../lib/format';
import { useBridgeQuery } from '../lib/use-bridge-query';
import { request } from './api';
import { Empty, ErrorCard, FIELD, Loading, PRIMARY_BUTTON, logFailure } from './parts';
import { CONSOLE_PERIODS, consolePeriodBounds, csvLink, periodText, type ConsolePeriod } from './period';
import type { ClientsReport } from './types';

/** The colour of the time with no client. */
const NO_CLIENT_COLOR = 'var(--color-text-secondary)';

/** "Clientes": a period's hours by client, by member within each client, and by category. */
export function ClientsReportView() {
  const [period, setPeriod] = useState<ConsolePeriod>('this_month');
  const [range, setRange] = useState<PeriodBounds>({ from: '', to: '' });
  const bounds = consolePeriodBounds(period, new Date(), range);
  return (
    <ViewFrame width="wide">
      <ViewHeader
        title="Clientes"
        subtitle={bounds ? periodText(bounds) : 'Elige el primer y el último día'}
        aside={
          bounds && (
            <a href={csvLink(bounds)} download className={PRIMARY_BUTTON} data-testid="csv-link">
              <Download size={14} /> Exportar CSV
            </a>
          )
        }
      />
      <PillGroup
        look="filled"
        options={CONSOLE_PERIODS}
        chosen={period}
        onChoose={setPeriod}
        label="Periodo"
        className="flex flex-wrap gap-2"
      />
      {period === 'range' && (
        <div className="mt-3 flex flex-wrap items-end gap-3">
          <label className="text-xs text-text-secondary">
            Desde
            <input
              type="date"
              className={`${FIELD} mt-1 [color-scheme:dark]`}
              value={range.from}
              onChange={(event) => setRange({ ...range, from: event.target.value })}
            />
          </label>
          <label className="text-xs text-text-secondary">
            Hasta
            <input
              type="date"
              className={`${FIELD} mt-1 [color-scheme:dark]`}
              value={range.to}
              onChange={(event) => setRange({ ...range, to: event.target.value })}
            />
          </label>
          {range.from !== '' && range.to !== '' && !bounds && (
            <p className="pb-2 text-sm text-red-400" role="alert">
              El último día va antes del primero.
            </p>
          )}
        </div>
      )}
      <div className="mt-6">{bounds && <ClientsReportBody key={`${bounds.from}/${bounds.to}`} bounds={bounds} />}</div>
    </ViewFrame>
  );
}

function ClientsReportBody({ bounds }: { bounds: PeriodBounds }) {
  const report = useBridgeQuery(
    () => request<ClientsReport>('GET', `/console/api/clients-report?${new URLSearchParams({ ...bounds })}`),
    { onError: logFailure('the client report') },
  );
  if (report.loading) return <Loading text="Cargando el informe…" />;
  if (report.error !== null || !report.data) {
    return <ErrorCard title="No se pudo cargar el informe" error={report.error} onRetry={() => void report.load()} />;
  }
  const { total, clients, categories } = report.data;
  if (total === 0)
    return (
      <Card>
        <Empty>No hay horas registradas en este periodo.</Empty>
      </Card>
    );
  return (
    <div className="grid grid-cols-1 gap-4 lg:grid-cols-[minmax(0,2fr)_minmax(0,1fr)]">
      <Card className="p-0!" data-testid="client-hours">
        <div className="flex items-baseline justify-between border-b border-border px-4 py-3">
          <h2 className="text-sm font-semibold text-text-primary">Horas por cliente</h2>
          <span className="text-sm tabular-nums text-text-secondary" data-testid="report-total">
            Total {durationText(total)}
          </span>
        </div>
        {clients.map((client) => (
          <div
            key={client.id ?? 'none'}
            className="border-b border-border px-4 py-3 last:border-b-0"
            data-testid="client-report-row"
          >
            <div className="flex items-center gap-3">
              <span
                className="h-3 w-3 shrink-0 rounded-full"
                style={{ background: client.id ? client.color : NO_CLIENT_COLOR }}
              />
              <span className="min-w-0 flex-1 truncate text-sm font-medium text-text-primary" title={client.name}>
                {client.id ? client.name : 'Sin cliente'}
              </span>
              <span className="text-xs text-text-secondary tabular-nums">{sharePercent(client.seconds, total)}%</span>
              <span className="w-20 text-right text-sm font-semibold tabular-nums text-text-primary">
                {durationText(client.seconds)}
              </span>
            </div>
            <ShareBar seconds={client.seconds} total={total} color={client.id ? client.color : NO_CLIENT_COLOR} />
            <ul className="mt-2 flex flex-col gap-1 pl-6">
              {client.members.map((member) => (
                <li
                  key={member.id}
                  className="flex items-center gap-3 text-xs text-text-secondary"
                  data-testid="client-member"
                >
                  <span className="min-w-0 flex-1 truncate" title={member.name}>
                    {member.name}
                  </span>
                  <span className="w-20 text-right tabular-nums">{durationText(member.seconds)}</span>
                </li>
              ))}
            </ul>
          </div>
        ))}
      </Card>
      <Card className="h-fit p-0!" data-testid="category-hours">
        <h2 className="border-b border-border px-4 py-3 text-sm font-semibold text-text-primary">Por categoría</h2>
        {categories.length === 0 ? (
          <Empty>Sin categorías.</Empty>
        ) : (
          <div className="py-1">
            {categories.map(({ category, seconds }) => (
              <div key={category} className="px-4 py-2" data-testid="category-row">
                <div className="flex items-center gap-3 text-sm">
                  <span className="min-w-0 flex-1 truncate text-text-primary">
                    {categoryLabel(category) || 'Sin categoría'}
                  </span>
                  <span className="tabular-nums text-text-secondary">{durationText(seconds)}</span>
                </div>
                <ShareBar seconds={seconds} total={total} color="var(--color-accent)" />
              </div>
            ))}
          </div>
        )}
      </Card>
    </div>
  );
}

function ShareBar({ seconds, total, color }: { seconds: number; total: number; color: string }) {
  return (
    <div className="mt-1.5 h-1.5 overflow-hidden rounded-full bg-surface-hover">
      <div className="h-full rounded-full" style={{ width: `${sharePercent(seconds, total)}%`, background: color }} />
    </div>
  );
}
