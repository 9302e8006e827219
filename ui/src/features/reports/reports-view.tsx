import { ViewFrame, ViewHeader } from '../../components/view-frame';
import type { DailySummary } from '../../lib/types';

// Placeholder until the report charts are built.
export function ReportsView(_props: { summary: DailySummary | null }) {
  return (
    <ViewFrame width="wide">
      <ViewHeader title="Informes" subtitle="Desglose de actividad e insights" />
    </ViewFrame>
  );
}
