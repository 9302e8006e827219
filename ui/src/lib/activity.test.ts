import { describe, expect, it } from 'vitest';
import {
  blockColor,
  blockIcon,
  blockKind,
  blockTitle,
  blockTitleParts,
  breakPreset,
  categoryLabel,
  CLIENT_COLORS,
  clientRows,
  newClientColor,
  shortWindowTitle,
} from './activity';
import type { Activity, Client } from './types';

function activity(fields: Partial<Activity>): Activity {
  return {
    id: 'a1',
    timestampStart: '2026-12-14T08:00:00Z',
    timestampEnd: '2026-12-14T08:30:00Z',
    durationSeconds: 1800,
    appName: 'Code',
    windowTitle: '',
    clientId: null,
    category: 'development',
    confidenceScore: 0.9,
    isIdle: false,
    isMeeting: false,
    synced: false,
    manuallyCorrected: false,
    customLabel: null,
    ...fields,
  };
}

const clients: Client[] = [
  { id: 'casa-lumbre', name: 'Casa Lumbre', keywords: [], urls: [], color: '#f97316', projectIds: [], archived: false },
];

describe('shortWindowTitle', () => {
  const hundred = 'x'.repeat(100);
  it.each([
    ['Inbox - Mail', 'Inbox'],
    ['Doc – Editor', 'Doc'],
    ['Doc — Editor', 'Doc'],
    ['a | b | c', 'a'],
    ['a · b', 'a'],
    ['well-known-name', 'well-known-name'], // a hyphen without spaces does not cut
    [' - starts with a separator', '- starts with a separator'], // empty head keeps the whole title
    [hundred, 'x'.repeat(67) + '…'],
    ['y'.repeat(70), 'y'.repeat(70)],
    ['😀'.repeat(36), '😀'.repeat(33) + '\ud83d…'], // counted in UTF-16 code units
  ])('%j → %j', (title, short) => {
    expect(shortWindowTitle(title)).toBe(short);
  });
});

describe('blockTitle', () => {
  it.each([
    ['custom label wins', { customLabel: 'Propuesta', windowTitle: 'x - y' }, 'Propuesta'],
    ['custom label wins on meetings', { customLabel: 'Kickoff', isMeeting: true }, 'Kickoff'],
    ['app and short window', { appName: 'Mail', windowTitle: 'Inbox - Mail' }, 'Mail · Inbox'],
    ['window equal to app ignoring case', { appName: 'Slack', windowTitle: 'SLACK' }, 'Slack'],
    ['no window', { appName: 'Finder', windowTitle: '  ' }, 'Finder'],
    [
      'left-to-right marks removed from the app',
      { appName: '\u200eWhatsApp\u200e ', windowTitle: 'Chat' },
      'WhatsApp · Chat',
    ],
    [
      'meeting with its own window',
      { isMeeting: true, appName: 'zoom.us', windowTitle: 'Zoom Meeting - Weekly' },
      'Videollamada · Zoom Meeting',
    ],
    [
      'meeting whose window is the app',
      { isMeeting: true, appName: 'Zoom', windowTitle: 'Zoom' },
      'Videollamada · Zoom',
    ],
    ['meeting compares exactly', { isMeeting: true, appName: 'Zoom', windowTitle: 'ZOOM' }, 'Videollamada · ZOOM'],
    ['meeting without window', { isMeeting: true, appName: 'Teams', windowTitle: '' }, 'Videollamada · Teams'],
  ] as const)('%s', (_name, fields, title) => {
    expect(blockTitle(activity(fields))).toBe(title);
  });

  it.each([
    [
      { appName: 'Mail', windowTitle: 'Inbox - Mail' },
      { lead: 'Mail', work: 'Inbox' },
    ],
    [
      { isMeeting: true, appName: 'Zoom', windowTitle: 'Zoom' },
      { lead: 'Videollamada', work: 'Zoom' },
    ],
    [
      { appName: 'Finder', windowTitle: '' },
      { lead: '', work: 'Finder' },
    ],
    [
      { customLabel: 'Propuesta', windowTitle: 'x - y' },
      { lead: '', work: 'Propuesta' },
    ],
  ] as const)('splits %j into the application and the work', (fields, parts) => {
    expect(blockTitleParts(activity(fields))).toEqual(parts);
  });
});

describe('kind, colour and icon', () => {
  it.each([
    ['idle with a preset', { isIdle: true, customLabel: 'lunch' }, 'idle', '#f59e0b', 'utensils-crossed'],
    ['idle gym', { isIdle: true, customLabel: 'gym' }, 'idle', '#22c55e', 'dumbbell'],
    ['idle with another label', { isIdle: true, customLabel: 'siesta' }, 'idle', '#374151', 'coffee'],
    ['idle without label', { isIdle: true, clientId: 'casa-lumbre' }, 'idle', '#374151', 'coffee'],
    ['unclassified', { clientId: null }, 'unclassified', '#f59e0b', 'circle-help'],
    ['unclassified with empty client', { clientId: '' }, 'unclassified', '#f59e0b', 'circle-help'],
    ['classified development', { clientId: 'casa-lumbre' }, 'classified', '#f97316', 'code'],
    ['classified design', { clientId: 'casa-lumbre', category: 'design' }, 'classified', '#f97316', 'palette'],
    [
      'classified funnels',
      { clientId: 'casa-lumbre', category: 'funnel_building' },
      'classified',
      '#f97316',
      'monitor',
    ],
    ['classified meeting', { clientId: 'casa-lumbre', category: 'meeting' }, 'classified', '#f97316', 'video'],
    ['classified other', { clientId: 'casa-lumbre', category: 'email' }, 'classified', '#f97316', 'clock'],
    ['classified, client missing', { clientId: 'gone', category: null }, 'classified', '#6366f1', 'clock'],
  ] as const)('%s', (_name, fields, kind, color, icon) => {
    const block = activity(fields);
    expect(blockKind(block)).toBe(kind);
    expect(blockColor(block, clients)).toBe(color);
    expect(blockIcon(block)).toBe(icon);
  });

  it('a preset id on a working block is no break preset', () => {
    expect(breakPreset(activity({ customLabel: 'lunch' }))).toBeUndefined();
  });
});

describe('categoryLabel', () => {
  it.each([
    ['design', 'Diseño'],
    ['ai_tools', 'IA'],
    ['idle', 'Descanso'],
    ['unknown', 'Sin categoría'],
    ['seo_audit', 'seo_audit'],
    ['toString', 'toString'], // not an inherited property
    ['', ''],
    [null, ''],
  ])('%j → %j', (category, label) => {
    expect(categoryLabel(category)).toBe(label);
  });
});

describe('clientRows gives the time without a client a row of its own', () => {
  const entry = (clientName: string, seconds: number) => ({ clientId: clientName, clientName, seconds, color: '#000' });
  const none = (seconds: number) => ({ clientId: '', clientName: 'Sin cliente', seconds, color: '#f59e0b' });
  it.each([
    ['placed by its seconds', [entry('A', 177), entry('B', 89)], 386, [entry('A', 177), none(120), entry('B', 89)]],
    ['largest of all', [entry('A', 30)], 500, [none(470), entry('A', 30)]],
    ['smallest of all', [entry('A', 300), entry('B', 29)], 330, [entry('A', 300), entry('B', 29), none(1)]],
    ['only one', [], 59, [none(59)]],
    ['no rest, no row', [entry('A', 60)], 60, [entry('A', 60)]],
  ])('%s', (_, byClient, total, rows) => {
    const listed = clientRows(byClient, total);
    expect(listed).toEqual(rows);
    expect(listed.reduce((sum, row) => sum + row.seconds, 0)).toBe(total);
  });
});

describe('newClientColor', () => {
  it.each([
    ['the first when none is taken', [], CLIENT_COLORS[0]],
    ['the first free one, in any case of letters', ['#6366F1', '#0ea5e9'], CLIENT_COLORS[1]],
    [
      'the least used once all are taken',
      [...CLIENT_COLORS, ...CLIENT_COLORS.filter((color) => color !== CLIENT_COLORS[4])],
      CLIENT_COLORS[4],
    ],
  ])('%s', (_, taken, color) => {
    expect(newClientColor(taken)).toBe(color);
  });
});
