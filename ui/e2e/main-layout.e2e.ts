import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { CLIENTS, NOW, connectedCore, fixtureDay, trackingState } from './fixtures';
import { ARTIFACTS, WINDOW_SIZES, deferred, pageSuite, settle, type FakeCore } from './harness';

const suite = pageSuite();

const open = (core: FakeCore) => suite.open(core, NOW);

const rows = (page: Page) => page.getByTestId('activity-row');

describe('polling', () => {
  it('polls every 5 s and 10 s, and replaces the three lists only when all three calls succeed', async () => {
    let activities = fixtureDay();
    let clientsFail = false;
    const core = connectedCore({
      get_today_activities: () => activities,
      get_clients: () => (clientsFail ? Promise.reject('database is locked') : CLIENTS),
    });
    const page = await open(core);
    await rows(page).first().waitFor();
    expect(await rows(page).count()).toBe(6);
    expect([
      core.count('get_today_activities'),
      core.count('get_tracking_status'),
      core.count('get_permissions_status'),
    ]).toEqual([1, 1, 1]);

    clientsFail = true;
    activities = fixtureDay().slice(0, 2);
    await page.clock.runFor(5_000);
    await settle(core);
    expect([
      core.count('get_today_activities'),
      core.count('get_clients'),
      core.count('get_tracking_status'),
      core.count('get_permissions_status'),
    ]).toEqual([2, 2, 2, 1]);
    expect(await rows(page).count()).toBe(6);
    expect(suite.session.console).toContainEqual(
      expect.stringMatching(/^error: Failed to fetch tracking data: database is locked/),
    );

    clientsFail = false;
    await page.clock.runFor(5_000);
    await expect.poll(() => rows(page).count()).toBe(2);
    expect([core.count('get_tracking_status'), core.count('get_permissions_status')]).toEqual([3, 2]);
  });

  it.each([
    ['with its first rows', (day: ReturnType<typeof fixtureDay>) => day, 6],
    ['empty when they fail, and asks again', () => Promise.reject('database is locked'), 0],
  ])('opens the main screen %s, never before the first round is in', async (_name, answer, shown) => {
    const round = deferred();
    const retry = deferred();
    let calls = 0;
    const core = connectedCore({
      get_today_activities: () =>
        ++calls === 1 ? round.promise.then(() => answer(fixtureDay())) : retry.promise.then(() => fixtureDay()),
    });
    const page = await open(core);
    await page.getByText('Cargando…').waitFor();
    await expect.poll(() => core.callsOf('get_today_activities')).toEqual([{ limit: 60 }]);
    expect(await page.getByRole('navigation').count()).toBe(0);
    round.resolve(null);
    await page.getByRole('navigation').waitFor();
    expect(await rows(page).count()).toBe(shown);
    // A failed opening round leaves the screen to ask again straight away.
    retry.resolve(null);
    await expect.poll(() => rows(page).count()).toBe(6);
    expect(calls).toBe(shown ? 1 : 2);
  });

  it('a slow call does not hold back the next tick', async () => {
    const slow = deferred();
    let first = true;
    const core = connectedCore({
      get_tracking_status: () => {
        if (!first) return trackingState();
        first = false;
        return slow.promise.then(() => trackingState({ currentApp: 'Slack' }));
      },
    });
    const page = await open(core);
    await rows(page).first().waitFor();
    await page.clock.runFor(5_000);
    await expect.poll(() => page.getByTestId('today-card').innerText()).toContain('Figma');
    // The late first answer still lands: the latest arrival wins.
    slow.resolve(null);
    await expect.poll(() => page.getByTestId('today-card').innerText()).toContain('Slack');
    expect(core.count('get_tracking_status')).toBe(2);
  });
});

describe('sidebar', () => {
  it('reads "Activo" and the day\'s time before the first status, then follows the switch', async () => {
    const status = deferred();
    let resumeFails = true;
    const core = connectedCore({
      get_tracking_status: () => status.promise,
      pause_tracking: () => null,
      resume_tracking: () => (resumeFails ? Promise.reject('refused') : null),
    });
    const page = await open(core);
    const toggle = page.getByTestId('tracking-switch');
    await expect.poll(() => toggle.innerText()).toBe('Activo');
    await rows(page).first().waitFor();
    // The day's time comes with the day's blocks, so it is the Today view's "Tiempo trabajado"
    // to the minute, whatever the status says.
    await expect.poll(() => page.getByTestId('today-card').innerText()).toBe('HOY\n2h 30m');
    expect(await page.getByTestId('figures').innerText()).toMatch(/Tiempo trabajado\n2h 30m/i);

    status.resolve(trackingState({ todayTotalSeconds: 3599 }));
    await expect.poll(() => page.getByTestId('today-card').innerText()).toBe('HOY\n2h 30m\nFigma');

    core.on('get_tracking_status', () => new Promise(() => {})); // no status from now on
    await toggle.click();
    await expect.poll(() => toggle.innerText()).toBe('Pausado');
    expect(core.count('pause_tracking')).toBe(1);
    // Paused: the Today card loses the application line.
    await expect.poll(() => page.getByTestId('today-card').innerText()).toBe('HOY\n2h 30m');

    await toggle.click();
    await expect.poll(() => core.count('resume_tracking')).toBe(1);
    await settle(core);
    expect(await toggle.innerText()).toBe('Pausado');
    expect(suite.session.console).toContainEqual('error: Failed to toggle tracking: refused');

    resumeFails = false;
    await toggle.click();
    await expect.poll(() => toggle.innerText()).toBe('Activo');
  });

  it('names nobody the server has not confirmed, then its member, kept when the token is refused', async () => {
    let probe: () => unknown = () => Promise.reject("http_get: Couldn't connect to server");
    const page = await open(connectedCore({ 'shell:http_get': () => probe() }));
    const card = page.getByTestId('user-card');
    await expect
      .poll(() => suite.session.console.some((line) => line.includes("Couldn't connect to server")))
      .toBe(true);
    // Never the name the build was configured with.
    expect((await card.innerText()).split(/\s*\n\s*/).filter((line) => line !== '')).toEqual(['SC', 'Sin confirmar']);
    probe = () => ({ status: 200, body: JSON.stringify({ member: { id: 'm2', name: 'Diego Sanz', role: 'member' } }) });
    await page.clock.runFor(60_000);
    await expect.poll(() => card.innerText()).toContain('Diego Sanz');
    expect((await card.innerText()).split(/\s*\n\s*/)).toEqual(['DS', 'Diego Sanz', 'Miembro']);
    // Refused at the next question: the name the server confirmed stays, the refusal shows.
    probe = () => ({ status: 401, body: 'unknown token' });
    await page.clock.runFor(60_000);
    await expect.poll(() => card.innerText()).toContain('Token rechazado');
    expect((await card.innerText()).split(/\s*\n\s*/)).toEqual(['DS', 'Diego Sanz', 'Token rechazado']);
  });

  it('shows the user card and navigates between the eight views', async () => {
    const page = await open(connectedCore());
    const nav = page.getByRole('navigation');
    await expect
      .poll(() => nav.getByRole('button').allInnerTexts())
      .toEqual(['Línea de Tiempo', 'Mi jornada', 'Informes', 'Equipo', 'Calendario', 'Chat', 'Tareas', 'Ajustes']);
    await page.getByText('Sin confirmar').waitFor();
    expect(await page.getByText('SC', { exact: true }).count()).toBe(1);
    for (const [label, title] of [
      ['Mi jornada', 'Mi jornada'],
      ['Informes', 'Informes'],
      ['Equipo', 'Rendimiento del Equipo'],
      ['Calendario', 'Calendario'],
      ['Chat', 'Asistente IA'],
      ['Tareas', 'Tareas'],
      ['Ajustes', 'Ajustes'],
      ['Línea de Tiempo', 'Hoy'],
    ]) {
      await nav.getByRole('button', { name: label }).click();
      await expect.poll(() => page.locator('main h1').innerText()).toBe(title);
      expect(await nav.getByRole('button', { name: label }).getAttribute('aria-current')).toBe('page');
    }
  });
});

describe('permission banner', () => {
  it('stays hidden while unknown, shows when refused, requests access, and stays dismissed after a reload', async () => {
    const permission = deferred();
    const core = connectedCore({
      get_permissions_status: () => permission.promise,
      request_screen_recording_access: () => Promise.reject('not supported'),
    });
    const page = await open(core);
    await rows(page).first().waitFor();
    expect(await page.getByTestId('permission-banner').count()).toBe(0);

    permission.resolve({ screen_recording: false });
    const banner = page.getByTestId('permission-banner');
    await expect
      .poll(() => banner.innerText())
      .toContain(
        'Sin el permiso de Grabación de pantalla tu tiempo se registra igual, pero no se clasifica por cliente ni se detectan las videollamadas del navegador. Es opcional — tú decides.',
      );
    await page.screenshot({ path: `${ARTIFACTS}/permission-banner.png` });
    await banner.getByRole('button', { name: 'Conceder permiso' }).click();
    await expect.poll(() => core.count('request_screen_recording_access')).toBe(1);
    await expect
      .poll(() => suite.session.console)
      .toContainEqual('error: Failed to request screen recording access: not supported');

    await banner.getByTitle('No volver a mostrar').click();
    expect(await banner.count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem('screenPermBannerDismissed'))).toBe('1');

    core.on('get_permissions_status', () => ({ screen_recording: false }));
    await page.reload();
    await rows(page).first().waitFor();
    await expect.poll(() => core.count('get_permissions_status')).toBe(2);
    await settle(core);
    expect(await page.getByTestId('permission-banner').count()).toBe(0);
  });

  it('goes away on the poll that reports the grant', async () => {
    let granted = false;
    const page = await open(connectedCore({ get_permissions_status: () => ({ screen_recording: granted }) }));
    await page.getByTestId('permission-banner').waitFor();
    granted = true;
    await page.clock.runFor(10_000);
    await page.getByTestId('permission-banner').waitFor({ state: 'detached' });
  });
});

describe('window access banner', () => {
  it('asks to install the add-on, shows why it failed, then says a new login activates it', async () => {
    let state = { access: 'needs_install', desktop: 'gnome' };
    let fail = true;
    const core = connectedCore({
      'shell:window_access_get': () => state,
      'shell:window_access_install': () => {
        if (fail) return Promise.reject('window_access: GNOME Shell does not answer');
        state = { access: 'waiting', desktop: 'gnome' };
        return null;
      },
    });
    const page = await open(core);
    const banner = page.getByTestId('window-access-banner');
    await expect
      .poll(() => banner.innerText())
      .toContain(
        'En este escritorio (GNOME) Orbanel Tracker no puede ver qué ventana tienes delante, así que no registra ninguna ' +
          'ventana. Para que lo haga, instala la pequeña extensión de Orbanel Tracker para GNOME Shell',
      );
    await page.screenshot({ path: `${ARTIFACTS}/window-access-banner.png` });
    await banner.getByRole('button', { name: 'Instalar extensión' }).click();
    await expect
      .poll(() => banner.innerText())
      .toContain('No se pudo instalar: window_access: GNOME Shell does not answer');

    fail = false;
    await banner.getByRole('button', { name: 'Instalar extensión' }).click();
    await expect.poll(() => banner.innerText()).toContain('Cierra la sesión y vuelve a entrar para activarla');
    expect(await banner.getByRole('button', { name: 'Instalar extensión' }).count()).toBe(0);
    expect(core.count('shell:window_access_install')).toBe(2);

    state = { access: 'available', desktop: 'gnome' };
    await page.clock.runFor(10_000);
    await banner.waitFor({ state: 'detached' });
  });

  it('names the KWin script on Plasma, and a closed notice stays closed until the situation changes', async () => {
    let state = { access: 'unavailable', desktop: '' };
    const core = connectedCore({ 'shell:window_access_get': () => state });
    const page = await open(core);
    const banner = page.getByTestId('window-access-banner');
    await expect
      .poll(() => banner.innerText())
      .toContain(
        'En este escritorio no se puede leer qué ventana tienes delante, así que Orbanel Tracker no registra ventanas, ' +
          'solo los periodos de inactividad.',
      );
    await banner.getByTitle('Ocultar este aviso').click();
    expect(await banner.count()).toBe(0);
    await page.reload();
    await rows(page).first().waitFor();
    await settle(core);
    expect(await banner.count()).toBe(0);

    state = { access: 'needs_install', desktop: 'kde' };
    await page.clock.runFor(10_000);
    await expect.poll(() => banner.innerText()).toContain('instala el pequeño script de Orbanel Tracker para KWin');
    expect(await banner.getByRole('button', { name: 'Instalar script' }).count()).toBe(1);
  });
});

describe('update check', () => {
  it('installs an offered update and restarts, once', async () => {
    const core = connectedCore({
      'shell:update_check': () => ({ version: '0.3.0', currentVersion: '0.2.2' }),
      'shell:update_install': () => null,
      'shell:restart': () => new Promise(() => {}),
    });
    const page = await open(core);
    await expect.poll(() => core.count('shell:restart')).toBe(1);
    expect(suite.session.console).toContainEqual('log: [updater] new version 0.3.0 available (current 0.2.2)');
    expect(core.calls.map((call) => call.cmd).filter((cmd) => cmd.startsWith('shell:update'))).toEqual([
      'shell:update_check',
      'shell:update_install',
    ]);
    await page.clock.runFor(10_000);
    expect(core.count('shell:update_check')).toBe(1);
  });

  it('warns and carries on when the check fails', async () => {
    const core = connectedCore({ 'shell:update_check': () => Promise.reject('http 503') });
    const page = await open(core);
    await expect.poll(() => suite.session.console).toContainEqual('warning: [updater] check failed: http 503');
    await rows(page).first().waitFor();
  });
});

describe.each(WINDOW_SIZES)('views open at their top at $name', (size) => {
  it('resets the main area’s scroll on every view change', async () => {
    // Three copies of the day: long enough to scroll at either size.
    const longDay = [0, 1, 2].flatMap((n) => fixtureDay().map((block) => ({ ...block, id: `${block.id}-${n}` })));
    const page = await open(connectedCore({ get_today_activities: () => longDay }));
    await page.setViewportSize(size);
    await rows(page).first().waitFor();
    const main = page.locator('main');
    const nav = page.getByRole('navigation');
    const scrollTo = async (top: number) => {
      await main.evaluate((element, y) => element.scrollTo({ top: y }), top);
      expect(await main.evaluate((element) => element.scrollTop)).toBe(top);
    };

    await scrollTo(232);
    await nav.getByRole('button', { name: 'Ajustes' }).click();
    await expect.poll(() => page.locator('main h1').innerText()).toBe('Ajustes');
    expect(await main.evaluate((element) => element.scrollTop)).toBe(0);
    const title = await page.locator('main h1').boundingBox();
    expect(title!.y).toBeGreaterThan(0);
    await page.screenshot({ path: `${ARTIFACTS}/settings-opened-at-top-${size.name}.png` });

    // And the other way round, through a view that is shorter than the window.
    await page.getByTestId('client-name').first().waitFor();
    await scrollTo(232);
    await nav.getByRole('button', { name: 'Calendario' }).click();
    await expect.poll(() => page.locator('main h1').innerText()).toBe('Calendario');
    expect(await main.evaluate((element) => element.scrollTop)).toBe(0);
    await nav.getByRole('button', { name: 'Línea de Tiempo' }).click();
    await rows(page).first().waitFor();
    expect(await main.evaluate((element) => element.scrollTop)).toBe(0);
  });
});
