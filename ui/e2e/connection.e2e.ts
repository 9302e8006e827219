import { describe, expect, it } from 'vitest';
import { NOW, connectedCore } from './fixtures';
import { ARTIFACTS, deferred, pageSuite, type FakeCore } from './harness';

const suite = pageSuite();

interface Tracker {
  apiUrl: string | null;
  configured: boolean;
  localServer: string | null;
  /** The token the tracker holds; the page must never see it. */
  token: string | null;
}

/**
 * A tracker that keeps the connection as the real one does: `shell:connect` answers the probe's
 * outcome (`status`, or null when the server does not answer) and, when accepted, holds both.
 */
function trackerCore(start: Partial<Tracker> = {}, status: number | null = 200) {
  const tracker: Tracker = { apiUrl: null, configured: false, localServer: null, token: null, ...start };
  const core = connectedCore({
    'shell:connection': () => ({
      apiUrl: tracker.apiUrl,
      configured: tracker.configured,
      localServer: tracker.localServer,
    }),
    'shell:connect': ({ apiUrl, token }) => {
      if (status === null) return { connected: false, status: null, error: "http_get: Couldn't connect to server" };
      if (status !== 200) return { connected: false, status };
      Object.assign(tracker, { apiUrl: String(apiUrl), token: String(token), configured: true });
      return { connected: true, apiUrl };
    },
  });
  return { core, tracker };
}

const open = (core: FakeCore) => suite.open(core, NOW);

/** Every message the page sent; none may carry a token it did not type itself. */
function noTokenAskedFor(core: FakeCore) {
  for (const cmd of ['shell:credential_get', 'shell:credential_set', 'set_sync_config'])
    expect(core.count(cmd)).toBe(0);
}

describe('connection screen', () => {
  it('shows the agency values with an empty server field and refuses an empty token and a non-http URL before any request', async () => {
    const { core } = trackerCore();
    const page = await open(core);
    await expect(page.title()).resolves.toBe('Orbanel Tracker');
    await page.getByText('Conecta tu Orbanel Tracker').waitFor();
    const server = page.locator('input[name=server]');
    const token = page.locator('input[name=token]');
    await expect(server.inputValue()).resolves.toBe('');
    await expect(server.getAttribute('placeholder')).resolves.toBe('https://tracker.vestrahold.example');
    await expect(token.getAttribute('placeholder')).resolves.toBe('ot_dev_3f9a…');
    await expect(page.locator('p', { hasText: 'Pega el' }).first().innerText()).resolves.toBe(
      'Pega el token de este ordenador: te lo da el administrador de tu agencia o, con el servidor en este mismo ' +
        'ordenador, lo escribe ./scripts/run la primera vez que arranca. Se guarda solo aquí; nadie más lo ve.',
    );
    await expect(page.getByRole('button', { name: 'Conectar y empezar' }).isDisabled()).resolves.toBe(true);
    expect(await page.getByRole('button', { name: 'Cancelar' }).count()).toBe(0);
    await page.screenshot({ path: `${ARTIFACTS}/connection-screen.png` });

    await token.press('Enter');
    await page
      .getByText('Pega el token que te dio el administrador de tu agencia (o que escribió ./scripts/run).')
      .waitFor();
    await page.getByText('¿No tienes token? Pídeselo al administrador de tu agencia.').waitFor();

    await server.fill('ftp://tracker.test');
    await token.fill('ot_dev_token');
    await page.getByRole('button', { name: 'Conectar y empezar' }).click();
    await page.getByText('La URL del servidor debe empezar por http(s)://').waitFor();
    expect(core.count('shell:connect')).toBe(0);
  });

  it('holds the address of the local server the run script started', async () => {
    const { core } = trackerCore({ localServer: 'http://127.0.0.1:8787' });
    const page = await open(core);
    await expect.poll(() => page.locator('input[name=server]').inputValue()).toBe('http://127.0.0.1:8787');
  });

  it.each([
    [401, 'https://tracker.test', 'Token inválido o revocado.'],
    [500, 'https://tracker.test', 'Servidor respondió 500'],
    [null, 'https://tracker.test', 'Sin conexión con el servidor'],
    [null, 'http://127.0.0.1:8787', 'Sin conexión con el servidor. Inicia el servidor local con ./scripts/run'],
  ])('a probe answered %s at %s shows its message and stays', async (status, url, text) => {
    const { core, tracker } = trackerCore({}, status);
    const page = await open(core);
    await page.locator('input[name=server]').fill(url);
    await page.locator('input[name=token]').fill('ot_dev_token');
    await page.locator('input[name=token]').press('Enter');
    await expect.poll(() => page.getByRole('alert').innerText()).toBe(text);
    expect(tracker.configured).toBe(false);
    // Fields stay as typed and usable.
    await expect(page.locator('input[name=token]').inputValue()).resolves.toBe('ot_dev_token');
    await expect(page.locator('input[name=token]').isEnabled()).resolves.toBe(true);
  });

  it('connects in one call to the tracker, without the trailing slash, and shows the main layout', async () => {
    const { core, tracker } = trackerCore();
    const page = await open(core);
    await page.locator('input[name=server]').fill(' https://tracker.test/ ');
    await page.locator('input[name=token]').fill(' ot_dev_token ');
    await page.getByRole('button', { name: 'Conectar y empezar' }).click();
    await page.getByRole('navigation').getByText('Línea de Tiempo').waitFor();
    expect(core.callsOf('shell:connect')).toEqual([{ apiUrl: 'https://tracker.test', token: 'ot_dev_token' }]);
    expect(tracker).toMatchObject({ apiUrl: 'https://tracker.test', token: 'ot_dev_token', configured: true });
    noTokenAskedFor(core);
  });

  it('an empty server field connects to the agency server of its placeholder', async () => {
    const { core } = trackerCore();
    const page = await open(core);
    await page.locator('input[name=token]').fill('ot_dev_token');
    await page.locator('input[name=token]').press('Enter');
    await page.getByRole('navigation').waitFor();
    expect(core.callsOf('shell:connect')).toEqual([
      { apiUrl: 'https://tracker.vestrahold.example', token: 'ot_dev_token' },
    ]);
  });

  it('shows "Conectando…" with disabled fields while the tracker checks the token', async () => {
    const { core } = trackerCore();
    const probe = deferred();
    core.on('shell:connect', () => probe.promise);
    const page = await open(core);
    await page.locator('input[name=token]').fill('ot_dev_token');
    await page.locator('input[name=token]').press('Enter');
    await page.getByText('Conectando…').waitFor();
    await expect(page.locator('input[name=server]').isDisabled()).resolves.toBe(true);
    await expect(page.locator('input[name=token]').isDisabled()).resolves.toBe(true);
    probe.resolve({ connected: true, apiUrl: 'https://tracker.vestrahold.example' });
    await page.getByRole('navigation').waitFor();
  });
});

describe('start-up', () => {
  it('a device the tracker holds a token for goes straight to the main layout without touching the token', async () => {
    const { core } = trackerCore({ apiUrl: 'https://tracker.test', configured: true, token: 'ot_dev_token' });
    const page = await open(core);
    await page.getByRole('navigation').getByText('Línea de Tiempo').waitFor();
    expect(core.count('shell:connect')).toBe(0);
    noTokenAskedFor(core);
    // The only request of its own is the sidebar's question of who is connected; the tracker adds the token.
    await expect.poll(() => core.callsOf('shell:http_get')).toEqual([{ path: '/api/sync' }]);
  });

  it.each([
    ['an address without a token', () => ({ apiUrl: 'https://tracker.test', configured: false, localServer: null })],
    ['a connection the tracker cannot read', () => Promise.reject('settings: cannot read')],
  ])('%s shows the connection screen and polls nothing', async (_name, answer) => {
    const { core } = trackerCore();
    core.on('shell:connection', answer);
    const page = await open(core);
    await page.getByText('Conecta tu Orbanel Tracker').waitFor();
    expect(core.count('get_today_activities')).toBe(0);
    expect(core.count('get_tracking_status')).toBe(0);
  });

  it('shows "Cargando…" until the tracker has read the connection', async () => {
    const { core } = trackerCore();
    const answer = deferred();
    core.on('shell:connection', () => answer.promise);
    const page = await open(core);
    await page.getByText('Cargando…').waitFor();
    answer.resolve({ apiUrl: null, configured: false, localServer: null });
    await page.getByText('Conecta tu Orbanel Tracker').waitFor();
  });
});

describe('Cambiar servidor o token', () => {
  const openSettings = async (core: FakeCore) => {
    const page = await open(core);
    await page.getByRole('navigation').getByRole('button', { name: 'Ajustes' }).click();
    return page;
  };

  it('opens the connection screen on the address in use; a new token for a new server leads back', async () => {
    const { core, tracker } = trackerCore({ apiUrl: 'https://old.test', configured: true, token: 'ot_old' });
    const page = await openSettings(core);
    await page.getByRole('button', { name: 'Cambiar servidor o token' }).click();
    await page.getByText('Conecta tu Orbanel Tracker').waitFor();
    await expect(page.locator('input[name=server]').inputValue()).resolves.toBe('https://old.test');
    await expect(page.locator('input[name=token]').inputValue()).resolves.toBe('');

    await page.locator('input[name=server]').fill('https://new.test');
    await page.locator('input[name=token]').fill('ot_new');
    await page.getByRole('button', { name: 'Conectar y empezar' }).click();
    await page.getByRole('navigation').getByText('Línea de Tiempo').waitFor();
    expect(core.callsOf('shell:connect')).toEqual([{ apiUrl: 'https://new.test', token: 'ot_new' }]);
    expect(tracker).toMatchObject({ apiUrl: 'https://new.test', token: 'ot_new' });
    noTokenAskedFor(core);
  });

  it('"Cancelar" goes back with nothing changed', async () => {
    const { core, tracker } = trackerCore({ apiUrl: 'https://old.test', configured: true, token: 'ot_old' });
    const page = await openSettings(core);
    await page.getByRole('button', { name: 'Cambiar servidor o token' }).click();
    await page.getByRole('button', { name: 'Cancelar' }).click();
    await page.getByRole('navigation').waitFor();
    expect(core.count('shell:connect')).toBe(0);
    expect(tracker).toMatchObject({ apiUrl: 'https://old.test', token: 'ot_old' });
  });

  it('a revoked token shows the button beside its message; a token the server refuses again keeps the screen', async () => {
    const { core, tracker } = trackerCore(
      { apiUrl: 'https://tracker.test', configured: true, token: 'ot_revoked' },
      401,
    );
    let sync: Record<string, unknown> = {
      configured: true,
      lastUploadAt: null,
      pending: 3,
      lastError: 'http 401 Unauthorized: invalid token',
      lastErrorAt: '2026-12-14T11:35:00Z',
    };
    core.on('get_sync_status', () => sync);
    const page = await openSettings(core);
    const line = page.getByTestId('sync-line');
    await expect.poll(() => line.innerText()).toBe('Token inválido o revocado. · 3 actividades pendientes');
    const button = page.getByRole('button', { name: 'Cambiar servidor o token' });
    await line.scrollIntoViewIfNeeded();
    // Beside the message: on the same line, just after it.
    const [lineBox, buttonBox] = [await line.boundingBox(), await button.boundingBox()];
    expect(Math.abs(lineBox!.y + lineBox!.height / 2 - (buttonBox!.y + buttonBox!.height / 2))).toBeLessThan(12);
    expect(buttonBox!.x).toBeGreaterThan(lineBox!.x);
    await page.screenshot({ path: `${ARTIFACTS}/settings-token-revoked.png` });

    await button.click();
    await page.locator('input[name=token]').fill('ot_revoked');
    await page.locator('input[name=token]').press('Enter');
    await expect.poll(() => page.getByRole('alert').innerText()).toBe('Token inválido o revocado.');

    // The administrator adds the member again: the new token is accepted and the waiting rows go up.
    core.on('shell:connect', ({ apiUrl, token }) => {
      Object.assign(tracker, { apiUrl, token, configured: true });
      sync = { configured: true, lastUploadAt: '2026-12-14T11:39:00Z', pending: 0, lastError: null, lastErrorAt: null };
      return { connected: true, apiUrl };
    });
    await page.locator('input[name=token]').fill('ot_again');
    await page.getByRole('button', { name: 'Conectar y empezar' }).click();
    await page.getByRole('navigation').getByRole('button', { name: 'Ajustes' }).click();
    await expect.poll(() => page.getByTestId('sync-line').innerText()).toBe('Sincronizado a las 12:39');
    expect(tracker.token).toBe('ot_again');
    noTokenAskedFor(core);
  });

  it('a local server out of reach says how to start it', async () => {
    const { core } = trackerCore({ apiUrl: 'http://127.0.0.1:8787', configured: true, token: 'ot_dev_token' });
    core.on('get_sync_status', () => ({
      configured: true,
      lastUploadAt: null,
      pending: 2,
      lastError: "send: Couldn't connect to server",
      lastErrorAt: '2026-12-14T11:35:00Z',
    }));
    const page = await openSettings(core);
    await expect
      .poll(() => page.getByTestId('sync-line').innerText())
      .toBe('Sin conexión con el servidor. Inicia el servidor local con ./scripts/run · 2 actividades pendientes');
  });
});
