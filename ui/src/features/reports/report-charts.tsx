import { Bar, BarChart, CartesianGrid, Pie, PieChart, Tooltip, XAxis, YAxis } from 'recharts';
import { categoryLabel } from '../../lib/activity';
import { minutesTick, reportsDuration } from './reports';
import type { CategoryTime, ClientTime } from '../../lib/types';

const TOOLTIP_STYLE = {
  contentStyle: {
    background: '#1a1a2e',
    border: '1px solid #2a2a3e',
    borderRadius: 8,
    color: '#e4e4e7',
    fontSize: 12,
  },
  itemStyle: { color: '#e4e4e7' },
  labelStyle: { color: '#e4e4e7' },
};

const durationValue = (value: unknown) => reportsDuration(Number(value));

/** Ring of today's time per client, with its legend beside it. */
export function ClientRing({ byClient }: { byClient: ClientTime[] }) {
  const data = byClient.map((entry) => ({ name: entry.clientName, value: entry.seconds, fill: entry.color }));
  return (
    <div className="flex items-center gap-6">
      <PieChart width={180} height={180} className="shrink-0">
        <Pie
          data={data}
          dataKey="value"
          nameKey="name"
          innerRadius={45}
          outerRadius={75}
          stroke="#12121a"
          strokeWidth={2}
          isAnimationActive={false}
        />
        <Tooltip {...TOOLTIP_STYLE} formatter={(value, name) => [durationValue(value), name]} />
      </PieChart>
      <ul className="flex min-w-0 flex-1 flex-col gap-2" data-testid="client-legend">
        {byClient.map((entry, index) => (
          <li key={`${entry.clientId}-${index}`} className="flex items-center gap-2 text-sm">
            <span className="h-2.5 w-2.5 shrink-0 rounded-full" style={{ background: entry.color }} />
            <span className="min-w-0 flex-1 truncate text-text-secondary">{entry.clientName}</span>
            <span className="text-text-primary">{reportsDuration(entry.seconds)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

/** Columns of today's time per category. */
export function CategoryChart({ byCategory }: { byCategory: CategoryTime[] }) {
  return (
    <BarChart responsive data={byCategory} style={{ width: '100%', height: 200 }}>
      <CartesianGrid vertical={false} strokeDasharray="3 3" stroke="#2a2a3e" />
      <XAxis
        dataKey="category"
        tickFormatter={categoryLabel}
        tick={{ fontSize: 11, fill: '#a1a1aa' }}
        axisLine={{ stroke: '#2a2a3e' }}
        tickLine={false}
        interval={0}
      />
      <YAxis
        width={30}
        axisLine={false}
        tickLine={false}
        tick={{ fontSize: 12, fill: '#a1a1aa' }}
        tickFormatter={minutesTick}
      />
      <Tooltip
        {...TOOLTIP_STYLE}
        cursor={{ fill: '#1a1a2e' }}
        separator=": "
        formatter={(value) => [durationValue(value), 'Tiempo']}
      />
      <Bar dataKey="seconds" fill="#6366f1" radius={[4, 4, 0, 0]} isAnimationActive={false} />
    </BarChart>
  );
}
