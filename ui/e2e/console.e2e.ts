// The agency console against a real server with a seeded fortnight: sign-in by link, then every
// view at the two window sizes an owner's laptop has.

import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { mkdir } from 'node:fs/promises';
import { ARTIFACTS, launchBrowser } from './harness';
import { RealServer, type SeedMember } from './console-server';

const SIZES = [
  { name: '1280x800', width: 1280, height: 800 },
  { name: '1024x700', width: 1024, height: 700 },
] as const;

/** Wednesday 16 December 2026, noon in Madrid: "last week" is 7 to 13 December. */
const NOW = new Date('2026-12-16T11:00:00Z');

const block = (
  day: string,
  from: string,
  to: string,
  clientId: string | null,
  category: string,
  isMeeting = false,
) => ({
  start: `${day}T${from}:00Z`,
  end: `${day}T${to}:00Z`,
  clientId,
  category,
  isMeeting,
});

const MEMBERS: SeedMember[] = [
  {
    name: 'Marta Olivares',
    admin: true,
    device: { appVersion: '3.1.4', osVersion: 'Debian GNU/Linux 13' },
    blocks: [
      block('2026-12-07', '08:00', '12:00', 'casa-lumbre', 'development'),
      block('2026-12-08', '08:00', '10:30', 'verdemar-hoteles', 'meeting', true),
      block('2026-12-09', '08:00', '09:00', null, 'communication'),
    ],
  },
  {
    name: 'Diego Ruiz',
    device: { appVersion: '3.1.2', osVersion: 'Ubuntu 24.04' },
    blocks: [
      block('2026-12-07', '09:00', '11:00', 'casa-lumbre', 'design'),
      block('2026-12-11', '08:00', '12:00', 'verdemar-hoteles', 'development'),
    ],
  },
  {
    name: 'Lucía Ferrer Gil',
    device: { appVersion: '3.1.4', osVersion: 'Fedora Linux 41' },
    blocks: [block('2026-12-14', '08:00', '09:30', 'casa-lumbre', 'development')],
  },
  { name: 'Sin Conexión' },
];

let server: RealServer;
let browser: Browser;
let context: BrowserContext | undefined;

beforeAll(async () => {
  server = await RealServer.start(MEMBERS);
  browser = await launchBrowser();
  await mkdir(ARTIFACTS, { recursive: true });
});
afterAll(async () => {
  await browser?.close();
  await server?.stop();
});
afterEach(async () => {
  await context?.close();
  context = undefined;
});

async function openConsole(size: { width: number; height: number } = SIZES[0]): Promise<Page> {
  context = await browser.newContext({
    timezoneId: 'Europe/Madrid',
    locale: 'es-ES',
    viewport: size,
    baseURL: server.url,
  });
  await context.clock.setFixedTime(NOW);
  return context.newPage();
}

/** A signed-in console at `size`, on its home view. */
async function signedIn(size: { width: number; height: number } = SIZES[0]): Promise<Page> {
  const page = await openConsole(size);
  await page.goto(await server.signInLink('Marta Olivares'));
  await page.getByTestId('user-card').waitFor();
  return page;
}

async function openView(page: Page, name: string): Promise<void> {
  await page.getByRole('navigation').getByRole('button', { name, exact: true }).click();
  await page.getByRole('heading', { level: 1, name }).waitFor();
}

const rowTexts = (page: Page, testId: string) =>
  page
    .getByTestId(testId)
    .evaluateAll((rows) => rows.map((row) => (row as HTMLElement).innerText.replace(/\s+/g, ' ').trim()));

/** Nothing in the view runs past the window's right edge, and no cut-off member name. */
async function expectFits(page: Page): Promise<void> {
  const main = page.locator('main');
  expect(await main.evaluate((e) => e.scrollWidth <= e.clientWidth)).toBe(true);
  const cut = await page
    .locator('[data-testid=member-name], [data-testid=week-row] td:first-child')
    .evaluateAll((names) => names.filter((e) => e.scrollWidth > e.clientWidth).map((e) => e.textContent));
  expect(cut).toEqual([]);
}

describe('Console sign-in', () => {
  it('starts a session from a one-time link, refuses the link again, and ends the session on sign-out', async () => {
    let page = await openConsole();
    await page.goto('/');
    const screen = page.getByTestId('sign-in');
    await screen.waitFor();
    expect(await screen.innerText()).toContain('orbanel_server console-link');
    expect(await page.getByTestId('sign-in-reason').innerText()).toBe('Para entrar necesitas un enlace de acceso.');

    const link = await server.signInLink('Marta Olivares');
    expect(link).toMatch(new RegExp(`^${server.url}/sign-in#.+`));
    await page.goto(link);
    await page.getByRole('heading', { level: 1, name: 'Semana' }).waitFor();
    // The secret leaves the address bar at once.
    expect(new URL(page.url()).pathname + new URL(page.url()).hash).toBe('/');
    expect(await page.getByTestId('user-card').innerText()).toContain('Marta Olivares');
    const cookie = (await context!.cookies()).find((entry) => entry.name === 'orbanel_console');
    expect(cookie).toMatchObject({ httpOnly: true, sameSite: 'Strict' });

    // A reload keeps the session; the same link a second time opens nothing.
    await page.reload();
    await page.getByRole('heading', { level: 1, name: 'Semana' }).waitFor();
    await page.getByRole('button', { name: 'Cerrar sesión' }).click();
    expect(await page.getByTestId('sign-in-reason').innerText()).toBe('Has cerrado la sesión.');
    await page.reload();
    expect(await page.getByTestId('sign-in-reason').innerText()).toBe('Para entrar necesitas un enlace de acceso.');
    await context!.close();

    page = await openConsole();
    await page.goto(link);
    await expect
      .poll(() => page.getByTestId('sign-in-reason').innerText())
      .toContain('Este enlace de acceso no es válido');
    expect(new URL(page.url()).hash).toBe('');
  });

  it('goes back to the sign-in screen when the session ends under an open view', async () => {
    const page = await signedIn();
    await context!.clearCookies();
    await page.getByRole('navigation').getByRole('button', { name: 'Equipo', exact: true }).click();
    await expect.poll(() => page.getByTestId('sign-in-reason').innerText()).toBe('Tu sesión ha terminado.');
  });

  it('never opens the console with a device token', async () => {
    const response = await server.device('Marta Olivares', '/console/api/members');
    expect(response.status).toBe(401);
  });
});

describe.each(SIZES)('Console views at $name', (size) => {
  it('Semana: hours of every member per day with the totals, week by week', async () => {
    const page = await signedIn(size);
    expect(await page.locator('main header p').innerText()).toBe('14/12/2026 – 20/12/2026');
    const withoutShare = async () =>
      (await rowTexts(page, 'week-row')).map((text) => text.replace(/ (\d+%|—)$/, '')).sort();
    await expect.poll(withoutShare).toContain('Lucía Ferrer Gil 1h 30m — — — — — — 1h 30m');

    await page.getByRole('button', { name: 'Semana anterior' }).click();
    expect(await page.locator('main header p').innerText()).toBe('07/12/2026 – 13/12/2026');
    await expect
      .poll(withoutShare)
      .toEqual([
        'Diego Ruiz 2h — — — 4h — — 6h',
        'Lucía Ferrer Gil — — — — — — — —',
        'Marta Olivares 4h 2h 30m 1h — — — — 7h 30m',
        'Sin Conexión — — — — — — — —',
      ]);
    expect((await rowTexts(page, 'week-totals'))[0]).toBe('Total 6h 2h 30m 1h — 4h — — 13h 30m');
    // The productive share is the server's, as a percentage where there is time.
    const shares = await page.getByTestId('week-row').locator('td:last-child').allInnerTexts();
    expect(shares.filter((share) => /^\d+%$/.test(share)).length).toBe(2);
    expect(await page.locator('thead th').allInnerTexts()).toEqual([
      'MIEMBRO',
      'LUN\n07/12',
      'MAR\n08/12',
      'MIÉ\n09/12',
      'JUE\n10/12',
      'VIE\n11/12',
      'SÁB\n12/12',
      'DOM\n13/12',
      'TOTAL',
      'PROD.',
    ]);
    await expectFits(page);
    await page.screenshot({ path: `${ARTIFACTS}/console-week-${size.name}.png` });

    await page.getByRole('button', { name: 'Esta semana' }).click();
    expect(await page.locator('main header p').innerText()).toBe('14/12/2026 – 20/12/2026');
  });

  it('Clientes: a period’s hours by client, by member and by category, and its CSV', async () => {
    const page = await signedIn(size);
    await openView(page, 'Clientes');
    await page.getByRole('button', { name: 'Semana pasada' }).click();
    await expect
      .poll(() => rowTexts(page, 'client-report-row'))
      .toEqual([
        'Verdemar Hoteles 48% 6h 30m Diego Ruiz 4h Marta Olivares 2h 30m',
        'Casa Lumbre 44% 6h Marta Olivares 4h Diego Ruiz 2h',
        'Sin cliente 7% 1h Marta Olivares 1h',
      ]);
    expect(await page.getByTestId('report-total').innerText()).toBe('Total 13h 30m');
    expect(await rowTexts(page, 'category-row')).toEqual([
      'Desarrollo 8h',
      'Reunión 2h 30m',
      'Diseño 2h',
      'Comunicación 1h',
    ]);

    const csv = page.getByTestId('csv-link');
    expect(await csv.innerText()).toBe('Exportar CSV');
    const href = await csv.getAttribute('href');
    expect(href).toBe('/console/api/clients-report.csv?from=2026-12-07&to=2026-12-13');
    const response = await context!.request.get(href!);
    expect(response.status()).toBe(200);
    const bytes = await response.body();
    expect([...bytes.subarray(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
    const lines = bytes.subarray(3).toString('utf8').split('\r\n');
    expect(lines[0]).toBe('Cliente;Miembro;Día;Horas');
    expect(lines).toContain('Casa Lumbre;Diego Ruiz;2026-12-07;2,00');
    expect(lines).toContain('Verdemar Hoteles;Marta Olivares;2026-12-08;2,50');
    const [download] = await Promise.all([page.waitForEvent('download'), csv.click()]);
    expect(download.suggestedFilename()).toBe('orbanel-clientes-2026-12-07-2026-12-13.csv');
    await expectFits(page);
    await page.screenshot({ path: `${ARTIFACTS}/console-clients-${size.name}.png` });

    // A range of chosen days; a range with nothing in it says so.
    await page.getByRole('button', { name: 'Rango' }).click();
    await page.getByLabel('Desde').fill('2026-12-11');
    await page.getByLabel('Hasta').fill('2026-12-11');
    await expect.poll(() => rowTexts(page, 'client-report-row')).toEqual(['Verdemar Hoteles 100% 4h Diego Ruiz 4h']);
    await page.getByLabel('Desde').fill('2026-12-12');
    await page.getByLabel('Hasta').fill('2026-12-13');
    await page.getByText('No hay horas registradas en este periodo.').waitFor();
    await page.getByLabel('Hasta').fill('2026-12-01');
    await page.getByText('El último día va antes del primero.').waitFor();
    expect(await csv.count()).toBe(0);
  });

  it('Equipo: members with their tokens and devices; a new member’s token once; a revocation asked first', async () => {
    const page = await signedIn(size);
    await context!.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.url });
    await openView(page, 'Equipo');
    await page.getByTestId('member-row').first().waitFor();
    const rows = await rowTexts(page, 'member-row');
    const row = (name: string) =>
      rows.find((text) => text.includes(name))!.replace(/\d{2}\/\d{2}\/\d{4} \d{2}:\d{2}/, 'FECHA');
    expect(row('Marta Olivares')).toBe(
      'MO Marta Olivares Admin Activo FECHA Versión 3.1.4 Debian GNU/Linux 13 Revocar',
    );
    expect(row('Diego Ruiz')).toBe('DR Diego Ruiz Miembro Activo FECHA Versión 3.1.2 Ubuntu 24.04 Revocar');
    expect(row('Sin Conexión')).toBe('SC Sin Conexión Miembro Activo Nunca — Revocar');
    await expectFits(page);
    await page.screenshot({ path: `${ARTIFACTS}/console-team-${size.name}.png` });

    const name = `Nora ${size.name}`;
    await page.getByRole('button', { name: 'Añadir miembro' }).click();
    await page.getByLabel('Nombre').fill(name);
    await page.getByRole('button', { name: 'Añadir', exact: true }).click();
    const shown = page.getByTestId('new-token');
    await shown.waitFor();
    const token = await shown.getByTestId('token').innerText();
    await shown.getByRole('button', { name: 'Copiar' }).click();
    await shown.getByRole('button', { name: 'Copiado' }).waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(token);
    const probe = await fetch(`${server.url}/api/sync`, { headers: { Authorization: `Bearer ${token}` } });
    expect(probe.status).toBe(200);
    await page.getByTestId('member-row').filter({ hasText: name }).waitFor();
    await shown.getByRole('button', { name: 'Hecho' }).click();
    expect(await page.getByTestId('token').count()).toBe(0);

    // The same name again: refused, in Spanish.
    await page.getByRole('button', { name: 'Añadir miembro' }).click();
    await page.getByLabel('Nombre').fill(name);
    await page.getByRole('button', { name: 'Añadir', exact: true }).click();
    await expect
      .poll(() => page.getByTestId('action-error').innerText())
      .toBe('Ya hay un miembro con ese nombre; revoca antes su token');
    await page.getByRole('button', { name: 'Cancelar' }).click();

    const nora = page.getByTestId('member-row').filter({ hasText: name });
    await nora.getByRole('button', { name: 'Revocar' }).click();
    const ask = nora.getByRole('alertdialog');
    expect(await ask.innerText()).toContain(`¿Revocar el token de ${name}?`);
    await ask.getByRole('button', { name: 'Cancelar' }).click();
    expect(await nora.innerText()).toContain('Activo');
    await nora.getByRole('button', { name: 'Revocar' }).click();
    await nora.getByRole('button', { name: 'Sí, revocar' }).click();
    await expect.poll(() => nora.innerText()).toContain('Revocado');
    expect(await nora.getByRole('button', { name: 'Revocar' }).count()).toBe(0);
    const refused = await fetch(`${server.url}/api/sync`, { headers: { Authorization: `Bearer ${token}` } });
    expect(refused.status).toBe(401);
  });

  it('Lista de clientes: the agency’s list; a client added, edited and archived reaches the devices', async () => {
    const page = await signedIn(size);
    await openView(page, 'Lista de clientes');
    const names = page.getByTestId('client-name');
    await names.first().waitFor();
    expect(await names.allInnerTexts()).toEqual(
      expect.arrayContaining(['Casa Lumbre', 'Verdemar Hoteles', 'Academia Lexia']),
    );
    await expectFits(page);
    await page.screenshot({ path: `${ARTIFACTS}/console-client-list-${size.name}.png` });

    const name = `Nube Norte ${size.name}`;
    await page.getByRole('button', { name: 'Añadir cliente' }).click();
    const form = page.getByTestId('client-form');
    await form.getByLabel('Nombre').fill(name);
    await form.getByLabel('Color').fill('#10b981');
    await form.getByLabel('Palabras clave').fill('nube norte, nubenorte');
    await form.getByLabel('Fragmentos de URL').fill('nubenorte.example');
    await form.getByRole('button', { name: 'Guardar' }).click();
    const row = page.getByTestId('client-row').filter({ hasText: name });
    await row.waitFor();
    expect((await row.innerText()).replace(/\s+/g, ' ')).toContain(
      'Palabras clave: nube norte, nubenorte Fragmentos de URL: nubenorte.example',
    );

    // What a member's tracker gets: the client by its id, whatever its name has become.
    const deviceList = async (find: (client: { id: string; name: string }) => boolean) => {
      const answer = (await (await server.device('Diego Ruiz', '/api/clients')).json()) as {
        version: number;
        clients: { id: string; name: string; color: string; keywords: string[]; urls: string[]; archived: boolean }[];
      };
      return { version: answer.version, client: answer.clients.find(find) };
    };
    const added = await deviceList((client) => client.name === name);
    expect(added.client).toEqual(
      expect.objectContaining({
        name,
        color: '#10b981',
        keywords: ['nube norte', 'nubenorte'],
        urls: ['nubenorte.example'],
        archived: false,
      }),
    );

    await row.getByRole('button', { name: 'Editar' }).click();
    await page.getByTestId('client-form').getByLabel('Nombre').fill(`${name} SL`);
    await page.getByTestId('client-form').getByRole('button', { name: 'Guardar' }).click();
    const edited = page.getByTestId('client-row').filter({ hasText: `${name} SL` });
    await edited.waitFor();
    await edited.getByRole('button', { name: 'Archivar' }).click();
    await edited.getByText('archivado').waitFor();
    const archived = await deviceList((client) => client.id === added.client?.id);
    expect(archived.client).toEqual(expect.objectContaining({ name: `${name} SL`, archived: true }));
    expect(archived.version).toBeGreaterThan(added.version);

    // A name already in the list is refused in Spanish, and the form stays open with what was typed.
    await page.getByRole('button', { name: 'Añadir cliente' }).click();
    await page.getByTestId('client-form').getByLabel('Nombre').fill('Casa Lumbre');
    await page.getByTestId('client-form').getByRole('button', { name: 'Guardar' }).click();
    await expect
      .poll(() => page.getByTestId('client-form').getByTestId('action-error').innerText())
      .toBe('Ya existe un cliente con ese nombre');
    expect(await page.getByTestId('client-form').getByLabel('Nombre').inputValue()).toBe('Casa Lumbre');
  });
});

describe('Console at 1200x800', () => {
  const size = { width: 1200, height: 800 };

  it('shows the week table’s "Prod." explanation whole, and the table never scrolls into empty room', async () => {
    const page = await signedIn(size);
    const table = page.getByTestId('week-table');
    await table.waitFor();
    const card = table.locator('..');
    const fits = () => card.evaluate((e) => e.scrollWidth <= e.clientWidth);
    expect(await fits()).toBe(true);
    const heading = page.locator('thead').getByTestId('explained');
    await heading.hover();
    const tip = heading.locator('[role=tooltip]');
    await expect.poll(() => tip.isVisible()).toBe(true);
    expect(await tip.innerText()).toBe('Tiempo productivo sobre tiempo trabajado más descansos');
    const box = (await tip.boundingBox())!;
    expect(box.x).toBeGreaterThanOrEqual(0);
    expect(box.x + box.width).toBeLessThanOrEqual(size.width);
    expect(box.y + box.height).toBeLessThanOrEqual(size.height);
    // Nothing lies over it or cuts it: its far corner is its own.
    const corner = await tip.evaluate(
      (element, { x, y }) => {
        // Hit-testing skips what lets the pointer through: let it stop on the tooltip for a moment.
        (element as HTMLElement).style.pointerEvents = 'auto';
        const hit = document.elementFromPoint(x, y)?.getAttribute('role') ?? null;
        (element as HTMLElement).style.pointerEvents = '';
        return hit;
      },
      { x: box.x + box.width - 2, y: box.y + box.height - 2 },
    );
    expect(corner).toBe('tooltip');
    expect(await fits()).toBe(true);
    await page.screenshot({ path: `${ARTIFACTS}/console-week-tooltip-1200x800.png` });
  });

  it('Equipo names the address members connect to; a new client’s colour is no listed client’s', async () => {
    const page = await signedIn(size);
    await openView(page, 'Equipo');
    expect(await page.getByTestId('server-url').innerText()).toBe(server.url);
    await page.getByTestId('server-address').getByRole('button', { name: 'Copiar' }).click();
    await page.getByTestId('server-address').getByRole('button', { name: 'Copiado' }).waitFor();

    await openView(page, 'Lista de clientes');
    await page.getByTestId('client-name').first().waitFor();
    const listed = await page
      .getByTestId('client-row')
      .locator('span.rounded-full')
      .evaluateAll((dots) => dots.map((dot) => getComputedStyle(dot).backgroundColor));
    expect(listed.length).toBeGreaterThan(0);
    await page.getByRole('button', { name: 'Añadir cliente' }).click();
    const colour = await page.getByTestId('client-form').getByLabel('Color').inputValue();
    const rgb = `rgb(${[1, 3, 5].map((i) => parseInt(colour.slice(i, i + 2), 16)).join(', ')})`;
    expect(listed).not.toContain(rgb);
  });
});
