import { describe, expect, it } from 'vitest';
import { APP_VERSION, NOW, connectedCore } from './fixtures';
import { ARTIFACTS, WINDOW_SIZES, deferred, pageSuite } from './harness';

const suite = pageSuite();

const CORE_SCHEDULE = {
  startHour: 9, startMinute: 10, endHour: 18, endMinute: 0,
  workDays: [true, true, true, true, true, true, false], configured: true,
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
    await expect.poll(() => summary.innerText()).toBe('09:10 - 18:00 | 6 dias/semana');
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
    const days = page.getByRole('group', { name: 'Dias laborales' });
    await days.getByRole('button', { name: 'Sab' }).click();
    await days.getByRole('button', { name: 'Dom' }).click();
    await days.getByRole('button', { name: 'Sab' }).click();
    await page.getByLabel('Hora de fin (hora)').selectOption('17');
    expect(await summary.innerText()).toBe('09:10 - 17:00 | 7 dias/semana');
    await page.getByRole('button', { name: 'Guardar horario' }).click();
    await page.getByRole('button', { name: 'Guardado' }).waitFor();
    expect(core.callsOf('set_work_schedule')).toEqual([{ schedule: {
      startHour: 9, startMinute: 10, endHour: 17, endMinute: 0, workDays: [true, true, true, true, true, true, true], configured: true,
    } }]);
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
    await expect.poll(() => suite.session.console).toContainEqual('error: Failed to read the app version: unknown command');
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
