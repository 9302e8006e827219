import { describe, expect, it } from 'vitest';
import { UNREADABLE_BLOCK_MESSAGE, UNREADABLE_TIME_MESSAGE, buildEditedTimes } from './time-edit';

// Europe/Madrid: summer time starts 2026-03-29 02:00 (+01 → +02) and ends 2026-10-25 03:00.
describe('buildEditedTimes places both times on the start’s local date', () => {
  it.each([
    [
      'winter day',
      '2026-12-14T08:00:00Z',
      '09:30',
      '10:45',
      '2026-12-14T08:30:00.000Z',
      '2026-12-14T09:45:00.000Z',
      4500,
    ],
    [
      'summer day',
      '2026-07-01T07:00:00Z',
      '09:00',
      '09:01',
      '2026-07-01T07:00:00.000Z',
      '2026-07-01T07:01:00.000Z',
      60,
    ],
    [
      'start after local midnight, still the previous UTC day',
      '2026-12-13T23:30:00Z',
      '00:15',
      '01:00',
      '2026-12-13T23:15:00.000Z',
      '2026-12-14T00:00:00.000Z',
      2700,
    ],
    [
      'across the spring change the day has an hour less',
      '2026-03-29T00:30:00Z',
      '01:00',
      '04:00',
      '2026-03-29T00:00:00.000Z',
      '2026-03-29T02:00:00.000Z',
      7200,
    ],
    [
      'across the autumn change the day has an hour more',
      '2026-10-25T00:30:00Z',
      '01:00',
      '04:00',
      '2026-10-24T23:00:00.000Z',
      '2026-10-25T03:00:00.000Z',
      14400,
    ],
  ])('%s', (_name, current, from, to, start, end, duration) => {
    expect(buildEditedTimes(current, from, to)).toEqual({ kind: 'ok', times: { start, end, duration } });
  });

  it.each([
    ['end before start', '09:00', '08:30'],
    ['end equal to start', '09:00', '09:00'],
    ['an end after midnight stays on the start’s date', '23:30', '00:15'],
  ])('refuses silently: %s', (_name, from, to) => {
    expect(buildEditedTimes('2026-12-14T08:00:00Z', from, to)).toEqual({ kind: 'not-after-start' });
  });

  it.each([
    ['cleared field', '', '10:00'],
    ['incomplete field', '09:', '10:00'],
    ['out of range', '24:00', '25:10'],
    ['letters', 'ab:cd', '10:00'],
  ])('reports an invalid clock: %s', (_name, from, to) => {
    expect(buildEditedTimes('2026-12-14T08:00:00Z', from, to).kind).toBe('invalid');
  });

  it('reports an unreadable block start', () => {
    expect(buildEditedTimes('garbage', '09:00', '10:00').kind).toBe('invalid');
  });

  it.each([
    { name: 'a dot instead of the colon', from: '9.30', to: '10:00', start: true, end: false },
    { name: 'digits without the colon', from: '09:00', to: '930', start: false, end: true },
    { name: 'a cleared field', from: '09:00', to: '', start: false, end: true },
    { name: 'both unreadable', from: '9h', to: '10.15', start: true, end: true },
    { name: 'a minute of one digit', from: '9:5', to: '10:00', start: true, end: false },
    { name: 'an hour past 23', from: '24:00', to: '10:00', start: true, end: false },
  ])('says which field it cannot read, and how to write it: $name', ({ from, to, start, end }) => {
    expect(buildEditedTimes('2026-12-14T08:00:00Z', from, to)).toEqual({
      kind: 'invalid',
      error: 'incomplete time',
      message: UNREADABLE_TIME_MESSAGE,
      fields: { start, end },
    });
  });

  it('has its own message for a block whose start cannot be read', () => {
    expect(buildEditedTimes('garbage', '09:00', '10:00')).toMatchObject({ message: UNREADABLE_BLOCK_MESSAGE });
  });

  it.each([
    { name: 'a one-digit hour', from: '9:30', to: '10:00', start: '2026-12-14T08:30:00.000Z' },
    { name: 'spaces around the text', from: ' 09:30 ', to: '10:00', start: '2026-12-14T08:30:00.000Z' },
  ])('still reads: $name', ({ from, to, start }) => {
    expect(buildEditedTimes('2026-12-14T08:00:00Z', from, to)).toMatchObject({ kind: 'ok', times: { start } });
  });
});
