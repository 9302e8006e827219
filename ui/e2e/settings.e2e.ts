import { describe, expect, it } from 'vitest';
import { APP_VERSION, NOW, connectedCore } from './fixtures';
import { ARTIFACTS, WINDOW_SIZES, deferred, pageSuite } from './harness';

const suite = pageSuite();

const CORE_SCHEDULE = {
  startHour: 9,
  startMinute: 10,
  endHour: 18,
  endMinute: 0,
  workDays: [true, true, true, true, true, true, false],
  configured: true,
};

describe('Settings view', () => {
  it('loads the interval, schedule and login entry, and sends each change in the core’s form', async () => {
    let autostart = false;
    const core = connectedCore({
      get_screenshot_interval: () => 10,
      set_screenshot_interval: () => Promise.reject('refused'),
      get_work_schedule: () => CORE_SCHEDULE,
      set_work_schedule: () => null,
      set_notion_api_key: () => null,
      refresh_notion_data: () => null,
      'shell:autostart_get': () => autostart,
      'shell:autostart_set': ({ enabled }) => void (autostart = enabled as boolean),
    });
    const page = await suite.open(core, NOW);
    await page.getByRole('navigation').getByRole('button', { name: 'Ajustes' }).click();
    const summary = page.getByTestId('schedule-summary');
    await expect.poll(() => summary.innerText()).toBe('09:10 - 18:00 | 6 días/semana');
    expect(await page.getByTestId('interval-value').innerText()).toBe('10 min');
    const toggle = page.getByRole('switch', { name: 'Inicio automático al iniciar sesión' });
    await expect.poll(() => toggle.getAttribute('aria-checked')).toBe('false');
    // The seeded internal client is not listed.
    expect(await page.getByTestId('client-name').allInnerTexts()).not.toContain('Internal');
    expect(await page.getByTestId('client-name').count()).toBe(10);
    await page.screenshot({ path: `${ARTIFACTS}/settings.png`, fullPage: true });

    await toggle.click();
    await expect.poll(() => core.callsOf('shell:autostart_set')).toEqual([{ enabled: true }]);
    expect(await toggle.getAttribute('aria-checked')).toBe('true');

    // A refused interval stays on screen; the failure is only logged.
    await page.getByRole('button', { name: 'Apagado' }).click();
    await expect.poll(() => suite.session.console).toContainEqual('error: Failed to set screenshot interval: refused');
    expect(core.callsOf('set_screenshot_interval')).toEqual([{ minutes: 0 }]);
    expect(await page.getByTestId('interval-value').innerText()).toBe('Apagado');

    // Saturday off and on again, Sunday on: days stay ascending, the loaded minute 10 is kept.
    const days = page.getByRole('group', { name: 'Días laborales' });
    await days.getByRole('button', { name: 'Sáb' }).click();
    await days.getByRole('button', { name: 'Dom' }).click();
    await days.getByRole('button', { name: 'Sáb' }).click();
    await page.getByLabel('Hora de fin (hora)').selectOption('17');
    expect(await summary.innerText()).toBe('09:10 - 17:00 | 7 días/semana');
    await page.getByRole('button', { name: 'Guardar horario' }).click();
    await page.getByRole('button', { name: 'Guardado' }).waitFor();
    expect(core.callsOf('set_work_schedule')).toEqual([
      {
        schedule: {
          startHour: 9,
          startMinute: 10,
          endHour: 17,
          endMinute: 0,
          workDays: [true, true, true, true, true, true, true],
          configured: true,
        },
      },
    ]);
    await page.clock.runFor(2_000);
    await page.getByRole('button', { name: 'Guardar horario' }).waitFor();

    const save = page.getByRole('button', { name: 'Guardar', exact: true });
    expect(await save.isDisabled()).toBe(true);
    await page.getByLabel('Clave de API de Notion').fill('ntn_secret');
    await save.click();
    await expect.poll(() => core.callsOf('set_notion_api_key')).toEqual([{ key: 'ntn_secret' }]);
    await page.getByRole('button', { name: 'Actualizar datos' }).click();
    await expect.poll(() => core.count('refresh_notion_data')).toBe(1);

    await page.getByRole('button', { name: 'Buscar actualizaciones' }).click();
    await expect.poll(() => core.count('shell:update_check')).toBe(2);
  });
});

describe.each(WINDOW_SIZES)('Settings at $name', (size) => {
  it('shows the version the shell reports, and a dash when it cannot say', async () => {
    const core = connectedCore();
    const page = await suite.open(core, NOW);
    await page.setViewportSize(size);
    await page.getByRole('navigation').getByRole('button', { name: 'Ajustes' }).click();
    const version = page.getByTestId('app-version');
    await expect.poll(() => version.innerText()).toBe(`Versión ${APP_VERSION}`);
    expect(core.count('shell:app_version')).toBe(1);
    await version.scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${ARTIFACTS}/settings-version-${size.name}.png` });

    core.on('shell:app_version', () => Promise.reject('unknown command'));
    // Leaving and coming back builds the view afresh: it asks again.
    await page.getByRole('navigation').getByRole('button', { name: 'Línea de Tiempo' }).click();
    await page.getByRole('navigation').getByRole('button', { name: 'Ajustes' }).click();
    await expect
      .poll(() => suite.session.console)
      .toContainEqual('error: Failed to read the app version: unknown command');
    expect(await version.innerText()).toBe('Versión —');
  });
});

describe.each(WINDOW_SIZES)('Buscar actualizaciones at $name', (size) => {
  it('spins while checking, says when nothing is new, and installs an offer with its progress', async () => {
    const core = connectedCore({ 'shell:restart': () => new Promise(() => {}) });
    const page = await suite.open(core, NOW);
    await page.setViewportSize(size);
    await expect.poll(() => core.count('shell:update_check')).toBe(1); // the start-up check
    await page.getByRole('navigation').getByRole('button', { name: 'Ajustes' }).click();
    const status = page.getByTestId('update-status');

    let answer = deferred<unknown>();
    core.on('shell:update_check', () => answer.promise);
    await page.getByRole('button', { name: 'Buscar actualizaciones' }).click();
    const busy = page.getByRole('button', { name: 'Buscando…' });
    await busy.waitFor();
    expect(await busy.isDisabled()).toBe(true);
    await busy.scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${ARTIFACTS}/settings-update-checking-${size.name}.png` });
    answer.resolve(null);
    await expect.poll(() => status.innerText()).toBe('Estás al día');
    await page.screenshot({ path: `${ARTIFACTS}/settings-update-current-${size.name}.png` });

    answer = deferred<unknown>();
    answer.resolve({ version: '3.2.0', currentVersion: APP_VERSION });
    const install = deferred<unknown>();
    let progress = { state: 'downloading', received: 0, total: 0 };
    core.on('shell:update_install', () => install.promise);
    core.on('shell:update_progress', () => progress);
    await page.getByRole('button', { name: 'Buscar actualizaciones' }).click();
    await expect.poll(() => status.innerText()).toBe('Versión 3.2.0 disponible');
    await page.screenshot({ path: `${ARTIFACTS}/settings-update-offered-${size.name}.png` });

    await page.getByRole('button', { name: 'Instalar y reiniciar' }).click();
    progress = { state: 'downloading', received: 512 * 1024, total: 1024 * 1024 };
    await page.clock.runFor(300);
    await expect.poll(() => status.innerText()).toBe('Descargando… 50 %');
    expect(await page.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('50');
    await page.screenshot({ path: `${ARTIFACTS}/settings-update-progress-${size.name}.png` });

    install.resolve(null);
    await expect.poll(() => core.count('shell:restart')).toBe(1);
    expect(await status.innerText()).toBe('Reiniciando…');
    expect(core.count('shell:update_install')).toBe(1);
  });

  it('tells updates off, up to date, updates from the package manager and from elsewhere apart, and installs nothing at start for them', async () => {
    let answer: unknown = { updates: 'off' };
    const core = connectedCore({ 'shell:update_check': () => answer });
    const page = await suite.open(core, NOW);
    await page.setViewportSize(size);
    await expect.poll(() => core.count('shell:update_check')).toBe(1); // the start-up check
    await page.getByRole('navigation').getByRole('button', { name: 'Ajustes' }).click();
    const status = page.getByTestId('update-status');
    const cases = [
      { name: 'off', answer: { updates: 'off' }, text: 'Las actualizaciones están desactivadas en esta instalación' },
      { name: 'current', answer: null, text: 'Estás al día' },
      {
        name: 'package',
        answer: { updates: 'package' },
        text: 'Las actualizaciones de esta instalación llegan por el gestor de paquetes',
      },
      {
        name: 'elsewhere',
        answer: { updates: 'elsewhere' },
        text: 'Las actualizaciones de esta instalación llegan por otra vía',
      },
    ];
    for (const [i, c] of cases.entries()) {
      answer = c.answer;
      await page.getByRole('button', { name: 'Buscar actualizaciones' }).click();
      await expect.poll(() => core.count('shell:update_check')).toBe(i + 2);
      await expect.poll(() => status.innerText()).toBe(c.text);
      await status.scrollIntoViewIfNeeded();
      await page.screenshot({ path: `${ARTIFACTS}/settings-update-${c.name}-${size.name}.png` });
    }
    expect(await page.getByRole('button', { name: 'Instalar y reiniciar' }).count()).toBe(0);
    expect(core.count('shell:update_install')).toBe(0);
    expect(suite.session.console.filter((line) => line.includes('[updater]'))).toEqual([]);
  });

  it('says so when the check or the install fails', async () => {
    const core = connectedCore();
    const page = await suite.open(core, NOW);
    await page.setViewportSize(size);
    await page.getByRole('navigation').getByRole('button', { name: 'Ajustes' }).click();
    const status = page.getByTestId('update-status');
    core.on('shell:update_check', () => Promise.reject('update: the server answered 503 Service Unavailable'));
    await page.getByRole('button', { name: 'Buscar actualizaciones' }).click();
    await expect.poll(() => status.innerText()).toBe('No se pudo buscar actualizaciones');
    expect(suite.session.console).toContainEqual(
      'warning: [updater] check failed: update: the server answered 503 Service Unavailable',
    );

    core.on('shell:update_check', () => ({ version: '3.2.0', currentVersion: APP_VERSION }));
    core.on('shell:update_install', () => Promise.reject('update: the file does not match its signature'));
    await page.getByRole('button', { name: 'Buscar actualizaciones' }).click();
    await page.getByRole('button', { name: 'Instalar y reiniciar' }).click();
    await expect.poll(() => status.innerText()).toBe('No se pudo instalar la actualización');
    expect(core.count('shell:restart')).toBe(0);
    await page.screenshot({ path: `${ARTIFACTS}/settings-update-failed-${size.name}.png` });
  });
});

describe.each(WINDOW_SIZES)('Idle slider at $name', (size) => {
  it('opens at the stored threshold, sends each step, and puts a refused one back', async () => {
    let stored = 5;
    const core = connectedCore({
      get_idle_minutes: () => stored,
      set_idle_minutes: ({ minutes }) => {
        if (minutes === 10) return Promise.reject('disk full');
        stored = minutes as number;
        return null;
      },
    });
    const page = await suite.open(core, NOW);
    await page.setViewportSize(size);
    await page.getByRole('navigation').getByRole('button', { name: 'Ajustes' }).click();
    const slider = page.getByRole('slider', { name: 'Tiempo de inactividad' });
    const shown = page.getByTestId('idle-value');
    await expect.poll(() => shown.innerText()).toBe('5 min');
    expect(await slider.inputValue()).toBe('5');
    await slider.scrollIntoViewIfNeeded();
    await page.screenshot({ path: `${ARTIFACTS}/settings-idle-${size.name}.png` });

    await slider.focus();
    await page.keyboard.press('ArrowLeft');
    await expect.poll(() => core.callsOf('set_idle_minutes')).toEqual([{ minutes: 4 }]);
    expect(await shown.innerText()).toBe('4 min');

    await slider.fill('10');
    await expect.poll(() => suite.session.console).toContainEqual('error: Failed to set idle minutes: disk full');
    await expect.poll(() => shown.innerText()).toBe('4 min');
    expect(await slider.inputValue()).toBe('4');

    // Leaving and coming back shows what the core holds.
    await page.getByRole('navigation').getByRole('button', { name: 'Línea de Tiempo' }).click();
    await page.getByRole('navigation').getByRole('button', { name: 'Ajustes' }).click();
    await expect.poll(() => page.getByTestId('idle-value').innerText()).toBe('4 min');
  });
});

describe.each(WINDOW_SIZES)('Account and sync lines at $name', (size) => {
  it('name the member the server knows and follow the real sync state', async () => {
    let sync: Record<string, unknown> = {
      configured: true,
      lastUploadAt: null,
      pending: 7,
      lastError: 'send: Could not connect to server',
      lastErrorAt: '2026-12-14T11:35:00Z',
    };
    const core = connectedCore({
      'shell:http_get': ({ path }) =>
        path === '/api/sync'
          ? { status: 200, body: JSON.stringify({ member: { id: 'm7', name: 'Lucía Ferrer', role: 'member' } }) }
          : { status: 404, body: '' },
      get_sync_status: () => sync,
    });
    const page = await suite.open(core, NOW);
    await page.setViewportSize(size);
    await page.getByRole('navigation').getByRole('button', { name: 'Ajustes' }).click();
    const account = page.getByTestId('account-name');
    const line = page.getByTestId('sync-line');
    await expect.poll(() => account.innerText()).toBe('Conectado como Lucía Ferrer');
    // The sidebar shows the same answer: the member's name and role.
    expect((await page.getByTestId('user-card').innerText()).split(/\s*\n\s*/)).toEqual([
      'LF',
      'Lucía Ferrer',
      'Miembro',
    ]);
    expect(core.callsOf('shell:http_get')).toContainEqual({ path: '/api/sync' });
    await expect.poll(() => line.innerText()).toBe('Sin conexión con el servidor · 7 actividades pendientes');
    expect(await line.evaluate((el) => getComputedStyle(el).color)).toBe('rgb(239, 68, 68)');
    await line.scrollIntoViewIfNeeded();
    const box = await line.boundingBox();
    expect(box!.x + box!.width).toBeLessThanOrEqual(size.width);
    await page.screenshot({ path: `${ARTIFACTS}/settings-sync-error-${size.name}.png` });

    // The next pass uploads: the line follows within one poll.
    sync = { configured: true, lastUploadAt: '2026-12-14T11:38:00Z', pending: 0, lastError: null, lastErrorAt: null };
    await page.clock.runFor(5_000);
    await expect.poll(() => line.innerText()).toBe('Sincronizado a las 12:38');
    await page.screenshot({ path: `${ARTIFACTS}/settings-sync-ok-${size.name}.png` });
  });

  it('names nobody the server has not named, and shows a refused token at its first answer', async () => {
    let probe = { status: 200, body: '{}' };
    const page = await suite.open(connectedCore({ 'shell:http_get': () => probe }), NOW);
    await page.setViewportSize(size);
    await page.getByRole('navigation').getByRole('button', { name: 'Ajustes' }).click();
    const line = page.getByTestId('sync-line');
    await expect.poll(() => line.innerText()).toBe('Sin actividades pendientes');
    expect(await page.getByTestId('account-name').innerText()).toBe(
      'El servidor aún no ha confirmado a nombre de quién',
    );
    // The core's last pass went well; the server refuses the token now: told at once.
    probe = { status: 401, body: 'unknown token' };
    await page.clock.runFor(60_000);
    await expect.poll(() => line.innerText()).toBe('Token inválido o revocado.');
    expect(await page.getByRole('button', { name: 'Cambiar servidor o token' }).getAttribute('class')).toContain(
      'bg-accent',
    );
  });
});
