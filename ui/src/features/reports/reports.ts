// Texts and figures of the Reports view, drawn from the chosen period's summary.

import { durationText, localDateKey } from '../../lib/format';
import type { ClientTime, RangeSummary } from '../../lib/types';

/** Whole-minute steps the category chart's axis may take, shortest first. */
const AXIS_STEP_MINUTES = [1, 2, 5, 10, 15, 30, 60, 120, 180, 240, 360, 480, 720, 1440];
/** At most this many steps from 0 to the top tick. */
const AXIS_MAX_STEPS = 4;

export interface MinuteAxis {
  /** Tick values in seconds, from 0 to at or above the tallest column. */
  ticks: number[];
  /** "5m" under an hour's step, "2h" from there on. */
  label: (seconds: number) => string;
}

/**
 * The category chart's vertical axis: ticks on whole minutes (or whole hours), a step apart, so
 * that no two labels read the same and none reads a rounded figure the columns do not reach.
 */
export function minuteAxis(maxSeconds: number): MinuteAxis {
  const topMinutes = Math.max(1, Math.ceil(maxSeconds / 60));
  const step =
    AXIS_STEP_MINUTES.find((minutes) => Math.ceil(topMinutes / minutes) <= AXIS_MAX_STEPS) ??
    AXIS_STEP_MINUTES[AXIS_STEP_MINUTES.length - 1];
  const count = Math.ceil(topMinutes / step);
  const ticks = Array.from({ length: count + 1 }, (_, i) => i * step * 60);
  const label =
    step >= 60
      ? (seconds: number) => `${Math.round(seconds / 3600)}h`
      : (seconds: number) => `${Math.round(seconds / 60)}m`;
  return { ticks, label };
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

/** The totals the figures read: a period's summary (or a day's, which has the same fields). */
export type ReportTotals = Pick<RangeSummary, 'totalSeconds' | 'productiveSeconds' | 'meetingSeconds' | 'byClient'>;

/** Only for a summary with time in it: the view shows its empty state otherwise. */
export function reportFigures(summary: ReportTotals): ReportFigures {
  return {
    total: durationText(summary.totalSeconds),
    productive: `${Math.round((summary.productiveSeconds / summary.totalSeconds) * 100)}%`,
    topClient: topClient(summary.byClient)?.clientName ?? 'N/A',
    meetings: durationText(summary.meetingSeconds),
  };
}

export type ReportPeriod = 'this_week' | 'last_week' | 'this_month' | 'last_month';

export const REPORT_PERIODS: readonly { id: ReportPeriod; label: string }[] = [
  { id: 'this_week', label: 'Esta Semana' },
  { id: 'last_week', label: 'Semana Pasada' },
  { id: 'this_month', label: 'Este Mes' },
];

export interface PeriodBounds {
  /** First local day, YYYY-MM-DD. */
  from: string;
  /** Last local day, included. */
  to: string;
}

/**
 * The local days of a period around `now`: weeks run Monday to Sunday, as the calendar's do;
 * the month from its first day to its last. Days still to come simply hold no time yet.
 */
export function periodBounds(period: ReportPeriod, now: Date): PeriodBounds {
  const day = (offset: number, base: Date = now) =>
    localDateKey(new Date(base.getFullYear(), base.getMonth(), base.getDate() + offset));
  if (period === 'this_month' || period === 'last_month') {
    const month = now.getMonth() - (period === 'last_month' ? 1 : 0);
    return {
      from: localDateKey(new Date(now.getFullYear(), month, 1)),
      to: localDateKey(new Date(now.getFullYear(), month + 1, 0)),
    };
  }
  const sinceMonday = (now.getDay() + 6) % 7;
  const monday = period === 'this_week' ? -sinceMonday : -sinceMonday - 7;
  return { from: day(monday), to: day(monday + 6) };
}

/** Measures a text's width in px as the chart draws it. */
export type MeasureText = (text: string) => number;

export interface AxisLabel {
  /** What the axis shows: one or two lines, the last maybe cut with "…". */
  lines: string[];
  /** The whole label, for the tooltip of a shortened one. */
  full: string;
  shortened: boolean;
}

export interface CategoryAxisLayout {
  /** 0 for level labels; otherwise the labels are turned by this many degrees (negative). */
  angle: number;
  labels: AxisLabel[];
  /** The axis height the labels need, px. */
  height: number;
  /** How far the first turned label reaches left of its column's centre, px. */
  reachLeft: number;
}

export const AXIS_FONT_PX = 11;
const AXIS_LINE_PX = 13;
/** Free space kept between two neighbouring level labels. */
const LABEL_GAP_PX = 6;
/** Room below the axis line before and after the labels. */
const AXIS_PADDING_PX = 10;
/** Longest turned label before it is cut. */
export const MAX_TURNED_LABEL_PX = 96;
const TURN_ANGLES = [35, 50, 65, 90];

/** Whole words on lines at most `width` wide; null when one word alone is wider. */
function wrapWords(label: string, width: number, measure: MeasureText): string[] | null {
  const lines: string[] = [];
  let current = '';
  for (const word of label.split(/\s+/).filter((piece) => piece !== '')) {
    if (measure(word) > width) return null;
    const joined = current === '' ? word : `${current} ${word}`;
    if (measure(joined) <= width) {
      current = joined;
    } else {
      lines.push(current);
      current = word;
    }
  }
  lines.push(current);
  return lines;
}

/** The label itself when it fits in `width`, otherwise its longest beginning that fits with "…". */
export function shortenLabel(label: string, width: number, measure: MeasureText): string {
  if (measure(label) <= width) return label;
  const chars = Array.from(label);
  for (let keep = chars.length - 1; keep > 0; keep--) {
    const cut = `${chars.slice(0, keep).join('').trimEnd()}…`;
    if (measure(cut) <= width) return cut;
  }
  return '…';
}

/**
 * How the category labels fit under columns `band` px wide: level, on one or two lines of whole
 * words, when every label fits so; otherwise all turned, by the smallest angle that keeps
 * neighbours a line apart, and cut beyond a fixed length (the full name goes in the tooltip).
 */
export function categoryAxisLayout(labels: readonly string[], band: number, measure: MeasureText): CategoryAxisLayout {
  const wrapped = labels.map((label) => wrapWords(label, band - LABEL_GAP_PX, measure));
  if (wrapped.every((lines) => lines !== null && lines.length <= 2)) {
    const lineCount = Math.max(1, ...wrapped.map((lines) => lines!.length));
    return {
      angle: 0,
      labels: wrapped.map((lines, i) => ({ lines: lines!, full: labels[i], shortened: false })),
      height: AXIS_PADDING_PX + lineCount * AXIS_LINE_PX,
      reachLeft: 0,
    };
  }
  const degrees = TURN_ANGLES.find((angle) => band * Math.sin((angle * Math.PI) / 180) >= AXIS_LINE_PX) ?? 90;
  const radians = (degrees * Math.PI) / 180;
  const turned = labels.map((label) => {
    const cut = shortenLabel(label, MAX_TURNED_LABEL_PX, measure);
    return { lines: [cut], full: label, shortened: cut !== label };
  });
  const widest = Math.max(0, ...turned.map((label) => measure(label.lines[0])));
  return {
    angle: -degrees,
    labels: turned,
    height: Math.ceil(widest * Math.sin(radians) + AXIS_FONT_PX * Math.cos(radians)) + AXIS_PADDING_PX,
    reachLeft: Math.ceil(widest * Math.cos(radians) + AXIS_FONT_PX * Math.sin(radians)),
  };
}
