import { Clock, TrendingUp, Users, Video, type LucideIcon } from 'lucide-react';
import { useEffect, useState } from 'react';
import { PillGroup } from '../../components/pills';
import { Card, ViewFrame, ViewHeader } from '../../components/view-frame';
import { clientRows } from '../../lib/activity';
import { getRangeSummary } from '../../lib/bridge';
import { REPORT_PERIODS, periodBounds, reportFigures, type ReportPeriod } from './reports';
import type { RangeSummary } from '../../lib/types';
import { CategoryChart, ClientRing } from './report-charts';

const TITLE = 'Informes';
const SUBTITLE = 'Desglose de actividad y observaciones';
/** The period's figures follow new time as often as the root's own poll does. */
const REFRESH_MS = 5_000;

/** The chosen period's summary, loaded when the choice changes and again as the root polls. */
function usePeriodSummary(period: ReportPeriod): { summary: RangeSummary | null; current: boolean } {
  const [shown, setShown] = useState<{ period: ReportPeriod; summary: RangeSummary } | null>(null);
  useEffect(() => {
    let live = true;
    const load = () => {
      // Read afresh at each load, so that a view left open over midnight moves on with the days.
      const { from, to } = periodBounds(period, new Date());
      getRangeSummary(from, to).then(
        (summary) => live && setShown({ period, summary }),
        (error: unknown) => console.error('Failed to fetch range summary:', error),
      );
    };
    load();
    const timer = setInterval(load, REFRESH_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [period]);
  // The last period's figures stay up while the new one loads, marked as not yet current.
  return { summary: shown?.summary ?? null, current: shown?.period === period };
}

export function ReportsView() {
  const [period, setPeriod] = useState<ReportPeriod>('this_week');
  const { summary, current } = usePeriodSummary(period);

  // The choice stays on screen whatever the period holds: an empty week must not hide the way
  // to the one before.
  const selector = (
    <PillGroup
      look="segment"
      options={REPORT_PERIODS}
      chosen={period}
      onChoose={setPeriod}
      label="Periodo"
      className="flex gap-1 rounded-lg border border-border bg-surface p-1"
    />
  );

  if (!summary || summary.totalSeconds === 0) {
    return (
      <ViewFrame width="wide">
        <ViewHeader title={TITLE} subtitle={SUBTITLE} aside={selector} />
        <Card className="flex flex-col items-center gap-2 py-12 text-center" aria-busy={!current}>
          <Clock size={32} className="text-text-secondary" />
          <p className="font-medium text-text-primary">Sin datos aún</p>
          <p className="text-sm text-text-secondary">
            Los informes se completarán a medida que se registre la actividad.
          </p>
        </Card>
      </ViewFrame>
    );
  }

  const figures = reportFigures(summary);
  const clients = clientRows(summary.byClient, summary.totalSeconds);
  return (
    <ViewFrame width="wide">
      <ViewHeader title={TITLE} subtitle={SUBTITLE} aside={selector} />
      {/* Laid out by the room the view has, not the window's: four figures and two panels a
          line when it is wide, two figures and one panel a line at the window's minimum. */}
      <div
        className="@container"
        aria-busy={!current}
        data-testid="report-period"
        data-from={summary.from}
        data-to={summary.to}
      >
        <div className="grid grid-cols-2 gap-4 @3xl:grid-cols-4" data-testid="report-figures">
          <Figure icon={Clock} color="text-accent" caption="Horas Totales" value={figures.total} />
          <Figure icon={TrendingUp} color="text-success" caption="Productivo" value={figures.productive} />
          <Figure icon={Users} color="text-accent-hover" caption="Cliente Principal" value={figures.topClient} />
          <Figure icon={Video} color="text-warning" caption="Reuniones" value={figures.meetings} />
        </div>
        <div className="mt-6 grid grid-cols-1 gap-4 @3xl:grid-cols-2">
          <Card data-testid="client-panel">
            <h2 className="mb-4 text-sm font-semibold text-text-primary">Tiempo por Cliente</h2>
            {/* Never empty: a period with time has at least the time without a client. */}
            <ClientRing byClient={clients} />
          </Card>
          <Card data-testid="category-panel">
            <h2 className="mb-4 text-sm font-semibold text-text-primary">Tiempo por Categoría</h2>
            {summary.byCategory.length === 0 ? (
              <p className="text-sm text-text-secondary">Sin datos de categoría aún.</p>
            ) : (
              <CategoryChart byCategory={summary.byCategory} />
            )}
          </Card>
        </div>
      </div>
    </ViewFrame>
  );
}

function Figure({
  icon: Icon,
  color,
  caption,
  value,
}: {
  icon: LucideIcon;
  color: string;
  caption: string;
  value: string;
}) {
  return (
    <Card>
      <div className="mb-2 flex items-center gap-2">
        <Icon size={16} className={color} />
        <span className="text-xs uppercase text-text-secondary">{caption}</span>
      </div>
      <div className="truncate text-xl font-bold text-text-primary" title={value}>
        {value}
      </div>
    </Card>
  );
}
