// Texts and figures of the Reports view, drawn from today's summary.

import type { ClientTime, DailySummary } from '../../lib/types';

/** Floored hours and minutes, always both: "0h 45m", "2h 5m". */
export function reportsDuration(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 3600)}h ${Math.floor((whole % 3600) / 60)}m`;
}

/** Vertical axis label of the category chart: seconds as rounded minutes. */
export function minutesTick(seconds: number): string {
  return `${Math.round(seconds / 60)}m`;
}

/** The client with the most time; on a tie the later entry wins. */
export function topClient(byClient: readonly ClientTime[]): ClientTime | undefined {
  let best: ClientTime | undefined;
  for (const entry of byClient) if (!best || entry.seconds >= best.seconds) best = entry;
  return best;
}

export interface ReportFigures {
  total: string;
  productive: string;
  topClient: string;
  meetings: string;
}

/** Only for a summary with time in it: the view shows its empty state otherwise. */
export function reportFigures(summary: DailySummary): ReportFigures {
  return {
    total: reportsDuration(summary.totalSeconds),
    productive: `${Math.round((summary.productiveSeconds / summary.totalSeconds) * 100)}%`,
    topClient: topClient(summary.byClient)?.clientName ?? 'N/A',
    meetings: reportsDuration(summary.meetingSeconds),
  };
}

export type ReportPeriod = 'this_week' | 'last_week' | 'this_month';

export const REPORT_PERIODS: readonly { id: ReportPeriod; label: string }[] = [
  { id: 'this_week', label: 'Esta Semana' },
  { id: 'last_week', label: 'Semana Pasada' },
  { id: 'this_month', label: 'Este Mes' },
];
