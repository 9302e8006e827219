import { describe, expect, it } from 'vitest';
import { minutesTick, reportFigures, reportsDuration } from './reports';
import type { DailySummary } from '../../lib/types';

describe('reportsDuration always writes hours and minutes, floored', () => {
  it.each([
    [0, '0h 0m'],
    [2700, '0h 45m'],
    [2759, '0h 45m'],
    [7500, '2h 5m'],
    [-30, '0h 0m'],
  ])('%i s reads %s', (seconds, text) => {
    expect(reportsDuration(seconds)).toBe(text);
  });

  it.each([
    [0, '0m'],
    [89, '1m'],
    [90, '2m'],
    [3600, '60m'],
  ])('axis tick %i s reads %s', (seconds, text) => {
    expect(minutesTick(seconds)).toBe(text);
  });
});

const summary = (fields: Partial<DailySummary>): DailySummary => ({
  date: '2026-12-14', totalSeconds: 9000, productiveSeconds: 6900, meetingSeconds: 2100, idleSeconds: 0,
  byClient: [], byCategory: [], ...fields,
});

describe('reportFigures', () => {
  it('rounds the productive share and reads the meetings', () => {
    expect(reportFigures(summary({}))).toEqual({
      total: '2h 30m', productive: '77%', topClient: 'N/A', meetings: '0h 35m',
    });
  });

  it('names the client with the most time, the later one on a tie', () => {
    const entry = (clientName: string, seconds: number) => ({ clientId: clientName, clientName, seconds, color: '#000000' });
    expect(reportFigures(summary({ byClient: [entry('A', 10), entry('B', 30), entry('C', 30), entry('D', 5)] })).topClient).toBe('C');
  });
});
