import { useLayoutEffect, useMemo, useRef, useState, type RefObject } from 'react';
import { Bar, BarChart, CartesianGrid, Pie, PieChart, Tooltip, XAxis, YAxis } from 'recharts';
import { categoryLabel } from '../../lib/activity';
import { durationText } from '../../lib/format';
import type { CategoryTime, ClientTime } from '../../lib/types';
import {
  AXIS_FONT_PX,
  categoryAxisLayout,
  minuteAxis,
  type AxisLabel,
  type CategoryAxisLayout,
  type MeasureText,
} from './reports';

// The theme's colours, as the charts need them literally.
const SURFACE = '#12121a';
const SURFACE_HOVER = '#1a1a2e';
const BORDER = '#2a2a3e';
const TEXT_PRIMARY = '#e4e4e7';
const TEXT_SECONDARY = '#a1a1aa';
const ACCENT = '#6366f1';

/** Both charts' tooltips: one look and one "name: value" separator. */
const TOOLTIP_STYLE = {
  contentStyle: {
    background: SURFACE_HOVER,
    border: `1px solid ${BORDER}`,
    borderRadius: 8,
    color: TEXT_PRIMARY,
    fontSize: 12,
  },
  itemStyle: { color: TEXT_PRIMARY },
  labelStyle: { color: TEXT_PRIMARY },
  separator: ': ',
};

const durationValue = (value: unknown) => durationText(Number(value));

/** Ring of today's time per client, with its legend beside it, or under it in a narrow panel. */
export function ClientRing({ byClient }: { byClient: ClientTime[] }) {
  const data = byClient.map((entry) => ({ name: entry.clientName, value: entry.seconds, fill: entry.color }));
  return (
    <div className="@container">
      <div className="flex flex-col items-center gap-4 @md:flex-row @md:gap-6">
        <PieChart width={180} height={180} className="shrink-0">
          <Pie
            data={data}
            dataKey="value"
            nameKey="name"
            innerRadius={45}
            outerRadius={75}
            stroke={SURFACE}
            strokeWidth={2}
            isAnimationActive={false}
          />
          <Tooltip {...TOOLTIP_STYLE} formatter={(value, name) => [durationValue(value), name]} />
        </PieChart>
        <ul className="flex w-full min-w-0 flex-1 flex-col gap-2" data-testid="client-legend">
          {byClient.map((entry, index) => (
            <li key={`${entry.clientId}-${index}`} className="flex items-center gap-2 text-sm">
              <span className="h-2.5 w-2.5 shrink-0 rounded-full" style={{ background: entry.color }} />
              {/* A name cut for want of room is still whole in its hover title. */}
              <span className="min-w-0 flex-1 truncate text-text-secondary" title={entry.clientName}>
                {entry.clientName}
              </span>
              <span className="shrink-0 whitespace-nowrap text-text-primary tabular-nums">
                {durationText(entry.seconds)}
              </span>
            </li>
          ))}
        </ul>
      </div>
    </div>
  );
}

/** Room for the minutes of the vertical axis, up to four digits and the "m". */
const Y_AXIS_WIDTH = 40;
const CHART_MARGIN = 5;
/** The columns' own height: labels that need more room make the chart taller, not the columns shorter. */
const PLOT_HEIGHT = 170;

/** Columns of today's time per category. */
export function CategoryChart({ byCategory }: { byCategory: CategoryTime[] }) {
  const box = useRef<HTMLDivElement>(null);
  const width = useWidth(box);
  const measure = useTextMeasure();
  const layout = useMemo(() => {
    const plotWidth = Math.max(0, width - Y_AXIS_WIDTH - 2 * CHART_MARGIN);
    const band = byCategory.length === 0 ? plotWidth : plotWidth / byCategory.length;
    return categoryAxisLayout(
      byCategory.map((entry) => categoryLabel(entry.category)),
      band,
      measure,
    );
  }, [byCategory, width, measure]);
  const axis = useMemo(() => minuteAxis(Math.max(0, ...byCategory.map((entry) => entry.seconds))), [byCategory]);
  // A turned first label reaches left past the vertical axis: make room for it.
  const firstCentre = Y_AXIS_WIDTH + (width - Y_AXIS_WIDTH) / Math.max(1, byCategory.length) / 2;
  const left = Math.max(CHART_MARGIN, Math.ceil(layout.reachLeft - firstCentre) + CHART_MARGIN);

  return (
    <div ref={box} data-axis-angle={layout.angle}>
      {width > 0 && (
        <BarChart
          width={width}
          height={PLOT_HEIGHT + layout.height}
          data={byCategory}
          margin={{ top: CHART_MARGIN, right: CHART_MARGIN, bottom: CHART_MARGIN, left }}
        >
          <CartesianGrid vertical={false} strokeDasharray="3 3" stroke={BORDER} />
          <XAxis
            dataKey="category"
            tick={(props: TickProps) => <CategoryTick {...props} layout={layout} />}
            axisLine={{ stroke: BORDER }}
            tickLine={false}
            interval={0}
            height={layout.height}
          />
          <YAxis
            width={Y_AXIS_WIDTH}
            axisLine={false}
            tickLine={false}
            tick={{ fontSize: 12, fill: TEXT_SECONDARY }}
            ticks={axis.ticks}
            domain={[0, axis.ticks[axis.ticks.length - 1]]}
            interval={0}
            tickFormatter={axis.label}
          />
          <Tooltip
            {...TOOLTIP_STYLE}
            cursor={{ fill: SURFACE_HOVER, stroke: 'none' }}
            formatter={(value) => [durationValue(value), 'Tiempo']}
          />
          <Bar dataKey="seconds" fill={ACCENT} radius={[4, 4, 0, 0]} isAnimationActive={false} />
        </BarChart>
      )}
    </div>
  );
}

interface TickProps {
  x?: number | string;
  y?: number | string;
  index?: number;
  className?: string;
}

/** One category label: level on one or two lines, or turned; a shortened one carries its full name. */
function CategoryTick({ x, y, index = 0, className, layout }: TickProps & { layout: CategoryAxisLayout }) {
  const label: AxisLabel | undefined = layout.labels[index];
  if (!label) return null;
  const left = Number(x);
  const top = Number(y);
  const common = { className, fontSize: AXIS_FONT_PX, fill: TEXT_SECONDARY };
  return (
    <g>
      {label.shortened && <title>{label.full}</title>}
      {layout.angle === 0 ? (
        <text {...common} x={left} y={top} textAnchor="middle">
          {label.lines.map((line, i) => (
            <tspan key={i} x={left} dy={i === 0 ? '0.71em' : '1.18em'}>
              {line}
            </tspan>
          ))}
        </text>
      ) : (
        <text
          {...common}
          x={left}
          y={top}
          dy="0.71em"
          textAnchor="end"
          transform={`rotate(${layout.angle}, ${left}, ${top})`}
        >
          {label.lines[0]}
        </text>
      )}
    </g>
  );
}

/** The element's width, kept up to date as the window is resized. */
function useWidth(ref: RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    setWidth(element.clientWidth);
    const observer = new ResizeObserver(() => setWidth(element.clientWidth));
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return width;
}

/** Text widths in the axis labels' face and size, measured on a canvas. */
function useTextMeasure(): MeasureText {
  return useMemo(() => {
    const context = document.createElement('canvas').getContext('2d');
    if (!context) return (text: string) => text.length * AXIS_FONT_PX * 0.6;
    context.font = `${AXIS_FONT_PX}px ${getComputedStyle(document.body).fontFamily}`;
    return (text: string) => context.measureText(text).width;
  }, []);
}
