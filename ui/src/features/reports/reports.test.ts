import { describe, expect, it } from 'vitest';
import { categoryAxisLayout, minuteAxis, periodBounds, reportFigures, shortenLabel } from './reports';
import type { DailySummary } from '../../lib/types';

describe('minuteAxis', () => {
  it.each([
    // The columns of a short day: whole minutes, none repeated, the last at or above the tallest.
    [177, [0, 60, 120, 180], ['0m', '1m', '2m', '3m']],
    [29, [0, 60], ['0m', '1m']],
    [0, [0, 60], ['0m', '1m']],
    [11 * 60 + 20, [0, 300, 600, 900], ['0m', '5m', '10m', '15m']],
    [5 * 3600, [0, 7200, 14_400, 21_600], ['0h', '2h', '4h', '6h']],
  ])('a tallest column of %i s', (seconds, ticks, labels) => {
    const axis = minuteAxis(seconds);
    expect(axis.ticks).toEqual(ticks);
    expect(axis.ticks.map(axis.label)).toEqual(labels);
  });
});

const summary = (fields: Partial<DailySummary>): DailySummary => ({
  date: '2026-12-14',
  totalSeconds: 9000,
  productiveSeconds: 6900,
  meetingSeconds: 2100,
  idleSeconds: 0,
  byClient: [],
  byCategory: [],
  ...fields,
});

describe('reportFigures', () => {
  it('rounds the productive share and reads the meetings', () => {
    expect(reportFigures(summary({}))).toEqual({
      total: '2h 30m',
      productive: '77%',
      topClient: 'N/A',
      meetings: '35m',
    });
  });

  it('names the client with the most time, the later one on a tie', () => {
    const entry = (clientName: string, seconds: number) => ({
      clientId: clientName,
      clientName,
      seconds,
      color: '#000000',
    });
    expect(
      reportFigures(summary({ byClient: [entry('A', 10), entry('B', 30), entry('C', 30), entry('D', 5)] })).topClient,
    ).toBe('C');
  });
});

// Six pixels per character stands in for the chart's font.
const measure = (text: string) => Array.from(text).length * 6;

describe('categoryAxisLayout fits the labels under their columns', () => {
  it.each([
    {
      name: 'wide columns: one level line each',
      band: 100,
      labels: ['Desarrollo', 'Email marketing', 'Reunión'],
      angle: 0,
      lines: [['Desarrollo'], ['Email marketing'], ['Reunión']],
      height: 23,
    },
    {
      name: 'a two-word label wraps at its space',
      band: 70,
      labels: ['Desarrollo', 'Email marketing'],
      angle: 0,
      lines: [['Desarrollo'], ['Email', 'marketing']],
      height: 36,
    },
    {
      name: 'an empty label takes no room',
      band: 70,
      labels: ['', 'Reunión'],
      angle: 0,
      lines: [[''], ['Reunión']],
      height: 23,
    },
    {
      name: 'one word wider than its column turns every label',
      band: 46,
      labels: ['Desarrollo', 'IA'],
      angle: -35,
      lines: [['Desarrollo'], ['IA']],
      height: 54,
    },
    {
      name: 'a label needing three lines turns every label',
      band: 40,
      labels: ['Email de la web', 'IA'],
      angle: -35,
      lines: [['Email de la web'], ['IA']],
      height: 71,
    },
    {
      name: 'tight columns turn further to keep neighbours a line apart',
      band: 20,
      labels: ['Desarrollo'],
      angle: -50,
      lines: [['Desarrollo']],
      height: 64,
    },
    {
      name: 'too tight for any slant: upright',
      band: 10,
      labels: ['Desarrollo'],
      angle: -90,
      lines: [['Desarrollo']],
      height: 70,
    },
  ])('$name', ({ band, labels, angle, lines, height }) => {
    const layout = categoryAxisLayout(labels, band, measure);
    expect(layout.angle).toBe(angle);
    expect(layout.labels.map((label) => label.lines)).toEqual(lines);
    expect(layout.labels.map((label) => label.full)).toEqual(labels);
    expect(layout.height).toBe(height);
  });

  it('cuts a turned label beyond its fixed length and keeps the whole name for the tooltip', () => {
    const label = 'Creación de Contenido para redes';
    const [turned] = categoryAxisLayout([label], 30, measure).labels;
    expect(turned).toEqual({ lines: ['Creación de Con…'], full: label, shortened: true });
  });

  it('says how far the first turned label reaches left of its column', () => {
    expect(categoryAxisLayout(['Desarrollo'], 46, measure).reachLeft).toBe(56); // 60·cos35° + 11·sin35°
    expect(categoryAxisLayout(['Desarrollo'], 100, measure).reachLeft).toBe(0);
  });
});

describe('shortenLabel', () => {
  it.each([
    { name: 'fits as it is', label: 'Reunión', width: 42, text: 'Reunión' },
    { name: 'cut with an ellipsis', label: 'abcdefghij', width: 30, text: 'abcd…' },
    { name: 'no space left before the ellipsis', label: 'ab cdef', width: 24, text: 'ab…' },
    { name: 'no room at all', label: 'abc', width: 0, text: '…' },
  ])('$name', ({ label, width, text }) => {
    expect(shortenLabel(label, width, measure)).toBe(text);
  });
});

describe('periodBounds gives the local days of each period', () => {
  // Local wall times: [year, month (1-12), day, hour].
  it.each([
    {
      name: 'a Monday morning starts its own week',
      now: [2026, 12, 14, 0],
      period: 'this_week',
      from: '2026-12-14',
      to: '2026-12-20',
    },
    {
      name: 'a Sunday night still belongs to the week that began on Monday',
      now: [2026, 12, 20, 23],
      period: 'this_week',
      from: '2026-12-14',
      to: '2026-12-20',
    },
    { name: 'a Wednesday', now: [2026, 12, 16, 12], period: 'this_week', from: '2026-12-14', to: '2026-12-20' },
    {
      name: 'last week from a Wednesday',
      now: [2026, 12, 16, 12],
      period: 'last_week',
      from: '2026-12-07',
      to: '2026-12-13',
    },
    {
      name: 'last week from a Sunday',
      now: [2026, 12, 20, 23],
      period: 'last_week',
      from: '2026-12-07',
      to: '2026-12-13',
    },
    {
      name: 'a week across the new year',
      now: [2027, 1, 1, 9],
      period: 'this_week',
      from: '2026-12-28',
      to: '2027-01-03',
    },
    {
      name: 'last week across a month end',
      now: [2027, 3, 3, 9],
      period: 'last_week',
      from: '2027-02-22',
      to: '2027-02-28',
    },
    {
      name: 'the month from its first to its last day',
      now: [2026, 12, 14, 9],
      period: 'this_month',
      from: '2026-12-01',
      to: '2026-12-31',
    },
    {
      name: 'February of a leap year',
      now: [2028, 2, 29, 23],
      period: 'this_month',
      from: '2028-02-01',
      to: '2028-02-29',
    },
    {
      name: 'February of a common year',
      now: [2027, 2, 1, 0],
      period: 'this_month',
      from: '2027-02-01',
      to: '2027-02-28',
    },
    {
      name: 'last month from mid-month',
      now: [2026, 12, 14, 9],
      period: 'last_month',
      from: '2026-11-01',
      to: '2026-11-30',
    },
    {
      name: 'last month from January is the previous December',
      now: [2027, 1, 1, 0],
      period: 'last_month',
      from: '2026-12-01',
      to: '2026-12-31',
    },
    {
      name: 'the week of a summer-time change',
      now: [2026, 3, 29, 12],
      period: 'this_week',
      from: '2026-03-23',
      to: '2026-03-29',
    },
  ] as const)('$name', ({ now, period, from, to }) => {
    const [year, month, day, hour] = now;
    expect(periodBounds(period, new Date(year, month - 1, day, hour))).toEqual({ from, to });
  });
});
