import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { CLIENTS, NOW, connectedCore, fixtureDay, type FixtureActivity } from './fixtures';
import { ARTIFACTS, WINDOW_SIZES, pageSuite, settle, type FakeCore } from './harness';

const suite = pageSuite();

const open = (core: FakeCore) => suite.open(core, NOW);

const rows = (page: Page) => page.getByTestId('activity-row');

/** A core whose day remembers the edits, as the real store does: each one also clears a refusal. */
function editableCore() {
  const day = fixtureDay();
  const edit = (id: unknown, fields: Record<string, unknown>) =>
    void Object.assign(day.find((block) => block.id === id) as FixtureActivity, fields, {
      synced: false,
      serverRefusal: null,
    });
  const core = connectedCore({
    get_today_activities: () => day,
    update_activity_label: ({ id, label }) => edit(id, { customLabel: label }),
    update_activity_times: ({ id, start, end, duration }) =>
      edit(id, { timestampStart: start, timestampEnd: end, durationSeconds: duration }),
    update_activity_client: ({ id, clientId }) => edit(id, { clientId }),
  });
  return { core, day };
}

describe('Today view', () => {
  it('shows the header, the four figures and one row per block of the fixture day', async () => {
    const page = await open(connectedCore());
    await rows(page).first().waitFor();
    expect(await page.locator('main header h1').innerText()).toBe('Hoy');
    expect(await page.locator('main header p').innerText()).toBe('lunes, 14 de diciembre de 2026');
    expect(await page.getByTestId('figures').locator(':scope > div').allInnerTexts()).toEqual([
      'TIEMPO TRABAJADO\n2h 30m',
      'PRODUCTIVO\n88%',
      'DESCANSOS\n1h',
      'BLOQUES ACTIVOS\n4',
    ]);

    const rowData = await rows(page).evaluateAll((elements) =>
      elements.map((element) => ({
        kind: element.getAttribute('data-kind'),
        edge: getComputedStyle(element.querySelector('[data-testid=block-edge]')!).backgroundColor,
        icon: element.querySelector('[data-icon]')!.getAttribute('data-icon'),
        text: (element as HTMLElement).innerText.replace(/\s+/g, ' ').trim(),
      })),
    );
    expect(rowData).toEqual([
      {
        kind: 'classified',
        edge: 'rgb(249, 115, 22)',
        icon: 'code',
        text: '09:00-09:42 Casa Lumbre Code · landing.tsx DESARROLLO 42m',
      },
      {
        kind: 'unclassified',
        edge: 'rgb(245, 158, 11)',
        icon: 'circle-help',
        text: '09:42-10:00 Sin clasificar Slack · general 18m',
      },
      {
        kind: 'classified',
        edge: 'rgb(14, 165, 233)',
        icon: 'video',
        text: '10:00-10:35 Verdemar Hoteles Videollamada · Revisión campaña Verdemar REUNIÓN 35m',
      },
      { kind: 'idle', edge: 'rgb(55, 65, 81)', icon: 'coffee', text: '10:35-10:47 Descanso 12m' },
      // A client missing from the list: default colour, a chip with the dot alone, the raw category id.
      {
        kind: 'classified',
        edge: 'rgb(99, 102, 241)',
        icon: 'clock',
        text: '10:47-11:42 Figma · Banners otoño SEO_AUDIT 55m',
      },
      { kind: 'idle', edge: 'rgb(245, 158, 11)', icon: 'utensils-crossed', text: '11:42-12:30 Almuerzo 48m' },
    ]);
    expect(
      await rows(page)
        .nth(3)
        .getByText('Descanso')
        .evaluate((e) => getComputedStyle(e).fontStyle),
    ).toBe('italic');
    expect(await rows(page).nth(4).getByTestId('client-chip').innerText()).toBe('');

    await rows(page).nth(5).hover();
    await page.screenshot({ path: `${ARTIFACTS}/today-busy.png`, fullPage: true });
  });

  it('shows the empty state without figures', async () => {
    const page = await open(connectedCore({ get_today_activities: () => [] }));
    await page.getByText('Seguimiento iniciado').waitFor();
    await page.getByText('La actividad aparecerá aquí.').waitFor();
    expect(await page.getByTestId('figures').count()).toBe(0);
  });

  it('labels a break with a preset and refreshes at once', async () => {
    const { core } = editableCore();
    const page = await open(core);
    const idle = rows(page).nth(3);
    await idle.hover();
    await idle.getByRole('button', { name: 'Paseo' }).click();
    await expect.poll(() => idle.innerText()).toContain('Paseo');
    expect(core.callsOf('update_activity_label')).toEqual([{ id: 'coffee', label: 'walk' }]);
    expect(core.count('get_today_activities')).toBe(2); // the refresh, not a timer tick
    expect(await idle.getAttribute('data-kind')).toBe('idle');
    expect(await idle.locator('[data-icon]').first().getAttribute('data-icon')).toBe('footprints');

    // The marked preset can be sent again; a failure only reaches the console.
    core.on('update_activity_label', () => Promise.reject('database is locked'));
    const lunch = rows(page).nth(5);
    await lunch.hover();
    expect(await lunch.getByRole('button', { name: 'Almuerzo' }).getAttribute('aria-pressed')).toBe('true');
    await lunch.getByRole('button', { name: 'Almuerzo' }).click();
    await expect.poll(() => suite.session.console).toContainEqual('error: Error updating label: database is locked');
    expect(core.count('get_today_activities')).toBe(2);
  });

  it('edits a block’s times on its start date and refuses an end not after the start', async () => {
    const { core } = editableCore();
    const page = await open(core);
    const first = rows(page).first();
    await first.getByTitle('Clic para editar horario').click();
    const start = first.getByLabel('Inicio');
    const end = first.getByLabel('Fin');
    expect([await start.inputValue(), await end.inputValue()]).toEqual(['09:00', '09:42']);
    await page.screenshot({ path: `${ARTIFACTS}/today-time-editor.png` });

    // 23:30 to 00:15 would end before it starts on the same date: nothing is sent.
    await start.fill('23:30');
    await end.fill('00:15');
    await first.getByRole('button', { name: 'Guardar' }).click();
    await settle(core);
    expect(core.count('update_activity_times')).toBe(0);
    expect(await first.getByLabel('Inicio').count()).toBe(1);

    // A cleared field sends nothing either, but says so in the console.
    await end.fill('');
    await first.getByRole('button', { name: 'Guardar' }).click();
    await expect
      .poll(() => suite.session.console.some((line) => line.startsWith('error: Error updating times:')))
      .toBe(true);
    expect(core.count('update_activity_times')).toBe(0);

    await start.fill('08:50');
    await end.fill('09:45');
    await first.getByRole('button', { name: 'Guardar' }).click();
    await expect.poll(() => first.getByTestId('time-area').innerText()).toBe('08:50-09:45');
    expect(core.callsOf('update_activity_times')).toEqual([
      { id: 'code', start: '2026-12-14T07:50:00.000Z', end: '2026-12-14T08:45:00.000Z', duration: 3300 },
    ]);
    expect(await first.getByTestId('row-duration').innerText()).toBe('55m');
  });

  it('keeps the editor open with the typed values when the core refuses, and cancel sends nothing', async () => {
    const { core } = editableCore();
    core.on('update_activity_times', () => Promise.reject('no such activity'));
    const page = await open(core);
    const second = rows(page).nth(1);
    await second.getByTitle('Clic para editar horario').click();
    await second.getByLabel('Fin').fill('10:05');
    await second.getByRole('button', { name: 'Guardar' }).click();
    await expect.poll(() => suite.session.console).toContainEqual('error: Error updating times: no such activity');
    expect(await second.getByLabel('Fin').inputValue()).toBe('10:05');
    const message = second.getByTestId('time-editor-message');
    expect(await message.innerText()).toBe('No se pudo guardar el horario.');

    // An overlap is refused with the other block's times, said in Spanish beside the fields.
    core.on('update_activity_times', () => Promise.reject('activity overlaps another one (10:00\u201310:35)'));
    await second.getByLabel('Fin').fill('10:20');
    await second.getByRole('button', { name: 'Guardar' }).click();
    await expect.poll(() => message.innerText()).toBe('Se solapa con otra actividad (10:00\u201310:35)');
    expect(await second.getByLabel('Fin').inputValue()).toBe('10:20');
    expect(suite.session.console).toContainEqual(
      'error: Error updating times: activity overlaps another one (10:00\u201310:35)',
    );
    await page.screenshot({ path: `${ARTIFACTS}/today-overlap.png` });

    // Opening another row's editor drops this one.
    const third = rows(page).nth(2);
    await third.getByTitle('Clic para editar horario').click();
    expect(await second.getByLabel('Fin').count()).toBe(0);
    await third.getByRole('button', { name: 'Cancelar' }).click();
    expect(await third.getByTestId('time-area').innerText()).toBe('10:00-10:35');
    expect(core.count('update_activity_times')).toBe(2);
  });

  it('says beside the editor that a block cannot end after the present moment', async () => {
    const { core } = editableCore();
    core.on('update_activity_times', () => Promise.reject('activity cannot end in the future'));
    const page = await open(core);
    const last = rows(page).nth(5); // 11:42-12:30, and it is 12:40
    await last.getByTitle('Clic para editar horario').click();
    await last.getByLabel('Fin').fill('13:10');
    await last.getByRole('button', { name: 'Guardar' }).click();
    const message = last.getByTestId('time-editor-message');
    await expect.poll(() => message.innerText()).toBe('El horario no puede terminar en el futuro');
    expect(await last.getByLabel('Fin').inputValue()).toBe('13:10');
    expect(suite.session.console).toContainEqual('error: Error updating times: activity cannot end in the future');
  });

  it('marks a block the agency refused until a correction of it is saved', async () => {
    const { core, day } = editableCore();
    Object.assign(day[4], { synced: true, manuallyCorrected: true, serverRefusal: 'longer than 25 hours' });
    Object.assign(day[2], { synced: true, serverRefusal: 'a reason of a newer server' });
    const page = await open(core);
    const marks = page.getByTestId('refusal-mark');
    await marks.first().waitFor();
    expect(await marks.allInnerTexts()).toEqual([
      'La agencia rechazó este bloque: motivo no reconocido. Corrígelo para enviarlo de nuevo.',
      'La agencia rechazó este bloque: dura más de 25 horas. Corrígelo para enviarlo de nuevo.',
    ]);
    // The server's own words stay at hand for whoever has to look into it.
    expect(await marks.nth(1).getAttribute('title')).toBe('longer than 25 hours');
    const refused = rows(page).nth(4);
    expect(await refused.getAttribute('data-refused')).toBe('true');
    await page.screenshot({ path: `${ARTIFACTS}/today-refused.png` });

    await refused.getByTitle('Clic para editar horario').click();
    await refused.getByLabel('Fin').fill('11:40');
    await refused.getByRole('button', { name: 'Guardar' }).click();
    await expect.poll(() => marks.count()).toBe(1);
    expect(await refused.getAttribute('data-refused')).toBeNull();
    expect(await marks.innerText()).toContain('motivo no reconocido');
  });

  it('gives an unclassified block a client through the pencil', async () => {
    const { core } = editableCore();
    const page = await open(core);
    const slack = rows(page).nth(1);
    await slack.hover();
    await slack.getByRole('button', { name: 'Asignar cliente' }).click();
    await page.screenshot({ path: `${ARTIFACTS}/today-client-picker.png` });
    await page.getByRole('option', { name: 'NubeFit' }).click();
    await expect.poll(() => slack.getAttribute('data-kind')).toBe('classified');
    expect(core.callsOf('update_activity_client')).toEqual([{ id: 'slack', clientId: 'nube-fit' }]);
    expect(await slack.getByTestId('client-chip').innerText()).toBe('NubeFit');
  });

  it('changes a classified block’s client through its pill, and takes it away with "Sin cliente"', async () => {
    const { core } = editableCore();
    const page = await open(core);
    const code = rows(page).first();
    const chip = code.getByTestId('client-chip');
    await chip.click();
    const picker = page.getByRole('listbox', { name: 'Asignar cliente' });
    expect(await picker.getByRole('option', { selected: true }).innerText()).toBe('Casa Lumbre');
    await picker.getByRole('option', { name: 'Verdemar Hoteles' }).click();
    await expect.poll(() => chip.innerText()).toBe('Verdemar Hoteles');
    expect(await code.getByTestId('block-edge').evaluate((e) => getComputedStyle(e).backgroundColor)).toBe(
      'rgb(14, 165, 233)',
    );

    await chip.click();
    await picker.getByRole('option', { name: 'Sin cliente' }).click();
    await expect.poll(() => code.getAttribute('data-kind')).toBe('unclassified');
    expect(core.callsOf('update_activity_client')).toEqual([
      { id: 'code', clientId: 'verdemar-hoteles' },
      { id: 'code', clientId: null },
    ]);
    // The figures follow: the block no longer counts as time with a client.
    expect(await page.getByTestId('figures').locator(':scope > div').nth(1).innerText()).toBe('PRODUCTIVO\n60%');
  });

  it('keeps an archived client on its blocks but no longer offers it', async () => {
    const archived = CLIENTS.map((client) => ({ ...client, archived: client.id === 'casa-lumbre' }));
    const { core } = editableCore();
    core.on('get_clients', () => archived);
    const page = await open(core);
    const code = rows(page).first();
    const chip = code.getByTestId('client-chip');
    await expect.poll(() => chip.innerText()).toBe('Casa Lumbre');
    expect(await code.getByTestId('block-edge').evaluate((e) => getComputedStyle(e).backgroundColor)).toBe(
      'rgb(249, 115, 22)',
    );
    await chip.click();
    const options = await page.getByRole('listbox', { name: 'Asignar cliente' }).getByRole('option').allInnerTexts();
    expect(options).not.toContain('Casa Lumbre');
    expect(options).toContain('Verdemar Hoteles');
    expect(options).toHaveLength(CLIENTS.length); // "Sin cliente" and every client but the archived one
  });

  it('says what the productive share measures, on hover and on keyboard focus', async () => {
    const page = await open(connectedCore());
    const share = page.getByTestId('figures').getByTestId('explained');
    const tip = share.locator('[role=tooltip]');
    expect(await share.getAttribute('aria-describedby')).toBe(await tip.getAttribute('id'));
    expect(await tip.textContent()).toBe(
      'Tiempo con cliente sobre tiempo trabajado; el tiempo en ventanas privadas cuenta como trabajado, no como productivo',
    );
    expect(await tip.isVisible()).toBe(false);
    await share.hover();
    await expect.poll(() => tip.isVisible()).toBe(true);
    await page.mouse.move(0, 0);
    await expect.poll(() => tip.isVisible()).toBe(false);
    await share.focus();
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    await expect.poll(() => tip.isVisible()).toBe(true);
  });
});

describe('a busy day', () => {
  // 3,000 blocks of 10 s from 00:00 local (Madrid); every fifth is idle.
  const busyDay = () =>
    Array.from({ length: 3000 }, (_, i) => {
      const start = new Date(Date.parse('2026-12-13T23:00:00Z') + i * 12_000);
      return {
        id: `b${i}`,
        timestampStart: start.toISOString(),
        timestampEnd: new Date(start.getTime() + 10_000).toISOString(),
        durationSeconds: 10,
        appName: 'Code',
        windowTitle: `file ${i}.ts - Code`,
        clientId: 'casa-lumbre',
        category: 'development',
        confidenceScore: 0.8,
        isIdle: i % 5 === 4,
        isMeeting: false,
        synced: false,
        manuallyCorrected: false,
      };
    });

  it('opens on a screenful asked for first, then draws only the rows in view as it scrolls', async () => {
    const day = busyDay();
    const core = connectedCore({
      get_today_activities: ({ limit }) => (typeof limit === 'number' ? day.slice(0, limit) : day),
    });
    const page = await open(core);
    await rows(page).first().waitFor();
    // The rest of the day is asked for once the first screenful has been painted.
    await page.clock.runFor(100);
    await expect.poll(() => core.callsOf('get_today_activities').length).toBeGreaterThanOrEqual(2);
    expect(core.callsOf('get_today_activities').slice(0, 2)).toEqual([{ limit: 60 }, {}]);
    // The figures are the whole day's once it is in: 2,400 active blocks of 10 s, 600 idle.
    await expect
      .poll(() => page.getByTestId('figures').locator(':scope > div').allInnerTexts())
      .toEqual(['TIEMPO TRABAJADO\n6h 40m', 'PRODUCTIVO\n100%', 'DESCANSOS\n1h 40m', 'BLOQUES ACTIVOS\n2400']);
    const drawn = await rows(page).count();
    expect(drawn).toBeGreaterThan(5);
    expect(drawn).toBeLessThan(80);
    expect(await rows(page).first().innerText()).toContain('file 0.ts');

    // Half-way down the list: the rows there are drawn, the first ones no longer.
    await page.locator('main').evaluate((main) => main.scrollTo({ top: main.scrollHeight / 2 }));
    await expect.poll(() => rows(page).first().innerText()).not.toContain('file 0.ts');
    const middle = await rows(page).allInnerTexts();
    expect(middle.length).toBeLessThan(80);
    const shown = middle.map((text) => Number(/file (\d+)\.ts/.exec(text)?.[1] ?? -1)).filter((n) => n >= 0);
    expect(Math.min(...shown)).toBeGreaterThan(1000);
    expect(Math.max(...shown)).toBeLessThan(2000);
    // The list keeps the whole day's length, so the scroll bar is right.
    const list = await page.getByTestId('activity-rows').evaluate((element) => element.getBoundingClientRect().height);
    expect(list).toBeGreaterThan(3000 * 50);
  });
});

describe.each(WINDOW_SIZES)('rows at $name', (size) => {
  it('shorten the application’s name before the part of the title that names the work', async () => {
    const long = fixtureDay();
    Object.assign(long[0], {
      appName: 'Visual Studio Code - Insiders Edition (Flatpak)',
      windowTitle: 'otono-banners.tsx - casa-lumbre-web - Code',
    });
    const page = await open(connectedCore({ get_today_activities: () => long }));
    await page.setViewportSize(size);
    const first = rows(page).first();
    await first.waitFor();
    const work = first.getByTestId('title-work');
    await page.screenshot({ path: `${ARTIFACTS}/today-long-title-${size.name}.png` });
    expect(await work.innerText()).toBe('otono-banners.tsx');
    // The work part is whole; only the application's name gives way.
    expect(await work.evaluate((e) => e.scrollWidth <= e.clientWidth)).toBe(true);
    expect(await first.getByTestId('row-title').getAttribute('title')).toBe(
      'Visual Studio Code - Insiders Edition (Flatpak) · otono-banners.tsx',
    );
  });
});

describe.each(WINDOW_SIZES)('time editor at $name', (size) => {
  /** Left edges of a row's parts other than its time area. */
  const partsAt = (row: ReturnType<typeof rows>) =>
    row.evaluate((element) =>
      ['[data-icon]', '[data-testid=client-chip]', '[data-testid=row-title]', '[data-testid=row-duration]'].map(
        (selector) => Math.round(element.querySelector(selector)!.getBoundingClientRect().left),
      ),
    );

  it('saves with Enter from either field, explains an unreadable time, and leaves the row’s parts in place', async () => {
    const { core } = editableCore();
    const page = await open(core);
    await page.setViewportSize(size);
    const first = rows(page).first();
    await first.waitFor();
    const before = await partsAt(first);

    await first.getByTitle('Clic para editar horario').click();
    const start = first.getByLabel('Inicio');
    const end = first.getByLabel('Fin');
    expect(await partsAt(first)).toEqual(before);

    // "9.30" cannot be read: a message under the fields, the field marked, nothing sent.
    await start.fill('9.30');
    await start.press('Enter');
    const message = first.getByTestId('time-editor-message');
    await expect.poll(() => message.innerText()).toBe('Hora no válida: escríbela como HH:MM, por ejemplo 09:30.');
    expect([await start.getAttribute('aria-invalid'), await end.getAttribute('aria-invalid')]).toEqual([
      'true',
      'false',
    ]);
    expect(await partsAt(first)).toEqual(before);
    expect(suite.session.console).toContainEqual('error: Error updating times: incomplete time');
    await page.screenshot({ path: `${ARTIFACTS}/today-editor-message-${size.name}.png` });

    // Typing clears the message; "930" in the other field brings it back for that field.
    await start.fill('09:30');
    expect(await message.count()).toBe(0);
    await end.fill('930');
    await end.press('Enter');
    await message.waitFor();
    expect([await start.getAttribute('aria-invalid'), await end.getAttribute('aria-invalid')]).toEqual([
      'false',
      'true',
    ]);
    expect(core.count('update_activity_times')).toBe(0);

    // Enter in the end field saves.
    await end.fill('10:15');
    await end.press('Enter');
    await expect.poll(() => first.getByTestId('time-area').innerText()).toBe('09:30-10:15');
    expect(core.callsOf('update_activity_times')).toEqual([
      { id: 'code', start: '2026-12-14T08:30:00.000Z', end: '2026-12-14T09:15:00.000Z', duration: 2700 },
    ]);

    // Enter in the start field saves too; Escape closes without a call.
    const third = rows(page).nth(2);
    await third.getByTitle('Clic para editar horario').click();
    await third.getByLabel('Inicio').fill('10:05');
    await third.getByLabel('Inicio').press('Enter');
    await expect.poll(() => third.getByTestId('time-area').innerText()).toBe('10:05-10:35');
    await third.getByTitle('Clic para editar horario').click();
    await third.getByLabel('Fin').press('Escape');
    expect(await third.getByLabel('Fin').count()).toBe(0);
    expect(core.count('update_activity_times')).toBe(2);
  });
});

describe('bridge inside the window', () => {
  it('posts { id, cmd, args } to the shell handler and takes the replies from __orbanelReply', async () => {
    const context = await suite.browser.newContext({ timezoneId: 'Europe/Madrid' });
    const page = await context.newPage();
    const messages: unknown[] = [];
    await context.exposeFunction('__shellReceived', (message: unknown) => void messages.push(message));
    await context.addInitScript(() => {
      type Message = { id: number; cmd: string; args: Record<string, unknown> };
      const w = window as unknown as {
        __shellReceived: (m: unknown) => void;
        __orbanelReply: (id: number, ok: boolean, value: unknown) => void;
        webkit: unknown;
      };
      const answers: Record<string, unknown> = {
        'shell:connection': { apiUrl: 'https://tracker.test', configured: true, localServer: null },
        get_today_activities: [],
        get_daily_summary: null,
        get_clients: [],
        get_tracking_status: {
          isTracking: true,
          isIdle: false,
          currentApp: null,
          currentWindow: null,
          sessionStart: null,
          todayTotalSeconds: 0,
        },
        get_permissions_status: { screen_recording: true },
      };
      w.webkit = {
        messageHandlers: {
          orbanel: {
            postMessage(message: Message) {
              w.__shellReceived(message);
              // Answer later, as the shell does from its main loop; update_check is refused.
              setTimeout(() => {
                if (message.cmd in answers) w.__orbanelReply(message.id, true, answers[message.cmd]);
                else w.__orbanelReply(message.id, false, `unknown command: ${message.cmd}`);
              }, 0);
            },
          },
        },
      };
    });
    const lines: string[] = [];
    page.on('console', (message) => lines.push(message.text()));
    try {
      await page.goto(suite.server.url);
      await page.getByText('Seguimiento iniciado').waitFor();
      await expect.poll(() => lines).toContainEqual('[updater] check failed: unknown command: shell:update_check');
      const sent = messages as { id: number; cmd: string; args: unknown }[];
      expect(sent.slice(0, 1)).toEqual([{ id: 1, cmd: 'shell:connection', args: {} }]);
      expect(new Set(sent.map((message) => message.id)).size).toBe(sent.length);
    } finally {
      await context.close();
    }
  });
});

describe('the client picker on the last rows', () => {
  it('opens upward inside the view at 1200x800, scrolls, and leaves "Sin cliente" uncovered', async () => {
    // Enough blocks that the last rows sit at the bottom of the scrolled view.
    const first = fixtureDay()[0];
    const day = Array.from({ length: 30 }, (_, i) => {
      const start = Date.parse('2026-12-14T07:00:00Z') + i * 300_000;
      return {
        ...first,
        id: `code-${i}`,
        timestampStart: new Date(start).toISOString(),
        timestampEnd: new Date(start + 300_000).toISOString(),
        durationSeconds: 300,
      };
    });
    const page = await open(
      connectedCore({
        get_today_activities: () => day,
        update_activity_client: ({ id, clientId }) =>
          void Object.assign(
            day.find((b) => b.id === id)!,
            { clientId },
          ),
      }),
    );
    await page.setViewportSize({ width: 1200, height: 800 });
    await rows(page).first().waitFor();
    const main = page.locator('main');
    // The rows are drawn as they come into view: scroll until the bottom stays put.
    await expect
      .poll(() =>
        main.evaluate((element) => {
          element.scrollTo({ top: element.scrollHeight });
          return element.scrollTop + element.clientHeight >= element.scrollHeight - 1;
        }),
      )
      .toBe(true);
    const chip = rows(page).last().getByTestId('client-chip');
    await chip.scrollIntoViewIfNeeded();
    expect(await chip.getAttribute('title')).toBe('Cambiar cliente');
    await chip.click();
    const picker = page.getByRole('listbox', { name: 'Asignar cliente' });
    await picker.waitFor();
    expect(await picker.getAttribute('data-opens')).toBe('up');
    // No hover title over the list while it is open.
    expect(await chip.getAttribute('title')).toBeNull();
    const area = (await main.boundingBox())!;
    const box = (await picker.boundingBox())!;
    expect(box.y).toBeGreaterThanOrEqual(area.y);
    expect(box.y + box.height).toBeLessThanOrEqual(area.y + area.height);
    await page.screenshot({ path: `${ARTIFACTS}/client-picker-last-row.png` });

    // Every entry can be reached, the last by scrolling the list itself.
    const options = picker.getByRole('option');
    expect(await options.count()).toBe(CLIENTS.filter((client) => !client.archived).length + 1);
    await options.last().scrollIntoViewIfNeeded();
    const last = (await options.last().boundingBox())!;
    expect(last.y + last.height).toBeLessThanOrEqual(box.y + box.height + 1);
    await options.first().click();
    await expect.poll(() => rows(page).last().getAttribute('data-kind')).toBe('unclassified');
  });
});
