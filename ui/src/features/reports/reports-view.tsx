import { Clock, TrendingUp, Users, Video, type LucideIcon } from 'lucide-react';
import { useState } from 'react';
import { Card, ViewFrame, ViewHeader } from '../../components/view-frame';
import {
  REPORT_PERIODS,
  reportFigures,
  type ReportPeriod,
} from './reports';
import type { DailySummary } from '../../lib/types';
import { CategoryChart, ClientRing } from './report-charts';

const TITLE = 'Informes';
const SUBTITLE = 'Desglose de actividad e insights';

export function ReportsView({ summary }: { summary: DailySummary | null }) {
  // The choice is only recorded and highlighted: no command offers totals for other periods.
  const [period, setPeriod] = useState<ReportPeriod>('this_week');

  if (!summary || summary.totalSeconds === 0) {
    return (
      <ViewFrame width="wide">
        <ViewHeader title={TITLE} subtitle={SUBTITLE} />
        <Card className="flex flex-col items-center gap-2 py-12 text-center">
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
  return (
    <ViewFrame width="wide">
      <ViewHeader
        title={TITLE}
        subtitle={SUBTITLE}
        aside={
          <div className="flex gap-1 rounded-lg border border-border bg-surface p-1" role="group">
            {REPORT_PERIODS.map(({ id, label }) => (
              <button
                key={id}
                type="button"
                aria-pressed={period === id}
                onClick={() => setPeriod(id)}
                className={`rounded-md px-3 py-1.5 text-xs font-medium transition-colors ${
                  period === id ? 'bg-accent text-white' : 'text-text-secondary hover:text-text-primary'
                }`}
              >
                {label}
              </button>
            ))}
          </div>
        }
      />
      {/* Laid out by the room the view has, not the window's: four figures and two panels a
          line when it is wide, two figures and one panel a line at the window's minimum. */}
      <div className="@container">
        <div className="grid grid-cols-2 gap-4 @3xl:grid-cols-4" data-testid="report-figures">
          <Figure icon={Clock} color="text-accent" caption="Horas Totales" value={figures.total} />
          <Figure icon={TrendingUp} color="text-success" caption="Productivo" value={figures.productive} />
          <Figure icon={Users} color="text-accent-hover" caption="Cliente Principal" value={figures.topClient} />
          <Figure icon={Video} color="text-warning" caption="Reuniones" value={figures.meetings} />
        </div>
        <div className="mt-6 grid grid-cols-1 gap-4 @3xl:grid-cols-2">
          <Card data-testid="client-panel">
            <h2 className="mb-4 text-sm font-semibold text-text-primary">Tiempo por Cliente</h2>
            {summary.byClient.length === 0 ? (
              <p className="text-sm text-text-secondary">Sin datos de cliente aún.</p>
            ) : (
              <ClientRing byClient={summary.byClient} />
            )}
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

function Figure({ icon: Icon, color, caption, value }: { icon: LucideIcon; color: string; caption: string; value: string }) {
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
