import { describe, expect, it } from 'vitest';
import { NOW, connectedCore } from './fixtures';
import { ARTIFACTS, deferred, pageSuite, type FakeCore } from './harness';

const suite = pageSuite();

/** A device with nothing stored; the probe answers with `status`. */
function freshCore(status = 200) {
  const file: Record<string, unknown> = {};
  let credential: string | null = null;
  const core = connectedCore({
    'shell:settings_get': ({ key }) => file[String(key)] ?? null,
    'shell:settings_set': ({ key, value }) => void (file[String(key)] = value),
    'shell:credential_get': () => credential,
    'shell:credential_set': ({ value }) => void (credential = String(value)),
    'shell:http_get': () => ({ status, body: '' }),
    sync_now: () => Promise.reject('send: connection refused'),
  });
  return { core, file, credential: () => credential };
}

const open = (core: FakeCore) => suite.open(core, NOW);

describe('connection screen', () => {
  it('shows the agency values and refuses an empty token and a non-http URL before any request', async () => {
    const { core } = freshCore();
    const page = await open(core);
    await expect(page.title()).resolves.toBe('Orbanel Tracker');
    await page.getByText('Conecta tu Orbanel Tracker').waitFor();
    const server = page.locator('input[name=server]');
    const token = page.locator('input[name=token]');
    await expect(server.inputValue()).resolves.toBe('https://tracker.vestrahold.example');
    await expect(server.getAttribute('placeholder')).resolves.toBe('https://tracker.example.com');
    await expect(token.getAttribute('placeholder')).resolves.toBe('ot_dev_3f9a…');
    await expect(page.locator('p', { hasText: 'Pega el' }).first().innerText()).resolves.toBe(
      'Pega el device token que te pasó Marta por Slack. Se guarda solo en este ordenador; nadie más lo ve.',
    );
    await expect(page.getByRole('button', { name: 'Conectar y empezar' }).isDisabled()).resolves.toBe(true);
    await page.screenshot({ path: `${ARTIFACTS}/connection-screen.png` });

    await token.press('Enter');
    await page.getByText('Pega el device token que te pasó el admin en Slack.').waitFor();

    await server.fill('ftp://tracker.test');
    await token.fill('ot_dev_token');
    await page.getByRole('button', { name: 'Conectar y empezar' }).click();
    await page.getByText('La URL del servidor debe empezar por http(s)://').waitFor();
    expect(core.count('shell:http_get')).toBe(0);
  });

  it.each([
    [401, 'Token inválido o revocado.'],
    [500, 'Servidor respondió 500'],
  ])('a probe answered %i shows its message and stores nothing', async (status, text) => {
    const { core, file, credential } = freshCore(status);
    const page = await open(core);
    await page.locator('input[name=token]').fill('ot_dev_token');
    await page.locator('input[name=token]').press('Enter');
    await page.getByRole('alert').getByText(text).waitFor();
    expect(file).toEqual({});
    expect(credential()).toBeNull();
    expect(core.count('set_sync_config')).toBe(0);
    // Fields stay as typed and usable.
    await expect(page.locator('input[name=token]').inputValue()).resolves.toBe('ot_dev_token');
    await expect(page.locator('input[name=token]').isEnabled()).resolves.toBe(true);
  });

  it('connects: probes without the trailing slash, stores, configures, ignores a failing sync and shows the main layout', async () => {
    const { core, file, credential } = freshCore(200);
    const page = await open(core);
    await page.locator('input[name=server]').fill(' https://tracker.test/ ');
    await page.locator('input[name=token]').fill(' ot_dev_token ');
    await page.getByRole('button', { name: 'Conectar y empezar' }).click();
    await page.getByRole('navigation').getByText('Línea de Tiempo').waitFor();
    expect(core.callsOf('shell:http_get')).toEqual([{ baseUrl: 'https://tracker.test', path: '/api/sync', token: 'ot_dev_token' }]);
    expect(file).toEqual({ apiUrl: 'https://tracker.test' });
    expect(credential()).toBe('ot_dev_token');
    expect(core.callsOf('set_sync_config')).toEqual([{ apiUrl: 'https://tracker.test', deviceToken: 'ot_dev_token' }]);
    expect(core.count('sync_now')).toBe(1);
  });

  it('shows "Conectando…" with disabled fields while the probe is out', async () => {
    const { core } = freshCore();
    const probe = deferred();
    core.on('shell:http_get', () => probe.promise);
    const page = await open(core);
    await page.locator('input[name=token]').fill('ot_dev_token');
    await page.locator('input[name=token]').press('Enter');
    await page.getByText('Conectando…').waitFor();
    await expect(page.locator('input[name=server]').isDisabled()).resolves.toBe(true);
    await expect(page.locator('input[name=token]').isDisabled()).resolves.toBe(true);
    probe.resolve({ status: 200, body: '' });
    await page.getByRole('navigation').waitFor();
  });
});

describe('start-up', () => {
  it('a stored URL and token go straight to the main layout, taking over a legacy token', async () => {
    const file: Record<string, unknown> = { apiUrl: 'https://tracker.test', deviceToken: 'ot_old' };
    let credential: string | null = null;
    const { core } = freshCore();
    core
      .on('shell:settings_get', ({ key }) => file[String(key)] ?? null)
      .on('shell:settings_delete', ({ key }) => void delete file[String(key)])
      .on('shell:credential_get', () => credential)
      .on('shell:credential_set', ({ value }) => void (credential = String(value)));
    const page = await open(core);
    await page.getByRole('navigation').getByText('Línea de Tiempo').waitFor();
    expect(file).toEqual({ apiUrl: 'https://tracker.test' });
    expect(credential).toBe('ot_old');
    expect(core.callsOf('set_sync_config')).toEqual([{ apiUrl: 'https://tracker.test', deviceToken: 'ot_old' }]);
    // The only request of its own is the sidebar's question of who is connected, with the shell's token.
    await expect.poll(() => core.callsOf('shell:http_get')).toEqual([
      { baseUrl: 'https://tracker.test', path: '/api/sync', token: null },
    ]);
  });

  const answered = (): unknown => null;
  const refused = (): unknown => Promise.reject('lock poisoned');
  it.each([
    ['a URL without a token', { apiUrl: 'https://tracker.test' }, null, answered],
    ['a token without a URL', {}, 'ot_dev_token', answered],
    ['a failing set_sync_config', { apiUrl: 'https://tracker.test' }, 'ot_dev_token', refused],
  ])('%s shows the connection screen and polls nothing', async (_name, stored, token, setSync) => {
    const { core } = freshCore();
    const file = stored as Record<string, unknown>;
    core
      .on('shell:settings_get', ({ key }) => file[String(key)] ?? null)
      .on('shell:credential_get', () => token)
      .on('set_sync_config', setSync);
    const page = await open(core);
    await page.getByText('Conecta tu Orbanel Tracker').waitFor();
    expect(core.count('get_today_activities')).toBe(0);
    expect(core.count('get_tracking_status')).toBe(0);
  });

  it('shows "Cargando…" until the settings are read', async () => {
    const { core } = freshCore();
    const credential = deferred();
    core.on('shell:credential_get', () => credential.promise);
    const page = await open(core);
    await page.getByText('Cargando…').waitFor();
    credential.resolve(null);
    await page.getByText('Conecta tu Orbanel Tracker').waitFor();
  });
});
