import { describe, expect, it } from 'vitest';
import { NOW, connectedCore } from './fixtures';
import { ARTIFACTS, WINDOW_SIZES, pageSuite } from './harness';

const suite = pageSuite();

const ago = (minutes: number) => new Date(NOW.getTime() - minutes * 60_000).toISOString();

const TEAM = {
  asRole: 'admin',
  members: [
    {
      id: 'u-marta',
      name: 'Marta Olivares',
      role: 'admin',
      totalSeconds: 27_000,
      idleSeconds: 3000,
      productiveSeconds: 26_000,
      meetingSeconds: 1800,
      lastSeenAt: ago(4),
      currentApp: 'Figma',
      currentWindow: 'Banners otoño',
      byClient: [{ clientName: 'Casa Lumbre', seconds: 12_600, color: '#f97316' }],
    },
    {
      id: 'u-diego',
      name: 'Diego',
      role: 'member',
      totalSeconds: 179,
      idleSeconds: 0,
      productiveSeconds: 0,
      meetingSeconds: 0,
      lastSeenAt: ago(29),
      currentApp: 'Slack',
      currentWindow: '',
      byClient: [],
    },
    {
      id: 'u-lucia',
      name: 'Lucía Ferrer Gil',
      role: 'member',
      totalSeconds: 14_400,
      idleSeconds: 1600,
      productiveSeconds: 10_000,
      meetingSeconds: 0,
      lastSeenAt: ago(30),
      currentApp: '',
      currentWindow: '',
      byClient: [],
    },
  ],
};

const ok = (body: unknown) => ({ status: 200, body: JSON.stringify(body) });

describe('Team view', () => {
  it('asks the server for the team, draws it, filters it, and shows a failed refresh until a retry succeeds', async () => {
    let answer: unknown = ok(TEAM);
    const core = connectedCore({
      'shell:http_get': ({ path }) =>
        path === '/api/team-summary' ? answer : ok({ member: { name: 'Marta Olivares', role: 'admin' } }),
    });
    const teamCalls = () => core.callsOf('shell:http_get').filter(({ path }) => path === '/api/team-summary');
    const page = await suite.open(core, NOW);
    await page.getByRole('navigation').getByRole('button', { name: 'Equipo' }).click();
    const rows = page.getByTestId('member-row');
    await rows.first().waitFor();
    expect(teamCalls()).toEqual([{ path: '/api/team-summary' }]);
    expect(await page.locator('main header p').innerText()).toBe('Vista admin · todo el equipo');
    expect(await page.getByTestId('team-figures').locator(':scope > div').allInnerTexts()).toEqual([
      'Total horas equipo\n11,6h',
      'Productividad media\n87%',
      'Miembro más activo\nMarta Olivares',
      'Con reuniones hoy\n1',
    ]);
    const texts = await rows.evaluateAll((elements) =>
      elements.map((e) => (e as HTMLElement).innerText.replace(/\s+/g, ' ').trim()),
    );
    expect(texts).toEqual([
      'MO Marta Olivares ADMIN Figma · Banners otoño 7,5h 87% Activo Casa Lumbre · 3,5h',
      'D Diego Slack 0,1h — Pausado —', // 179 s: the 3 minutes other views show
      'LF Lucía Ferrer Gil — 4,0h 63% Inactivo —',
    ]);
    expect(
      await rows
        .nth(0)
        .getByTestId('member-status')
        .evaluate((e) => getComputedStyle(e).color),
    ).toBe('rgb(34, 197, 94)');
    await page.screenshot({ path: `${ARTIFACTS}/team.png` });

    await page.getByRole('button', { name: 'Pausados' }).click();
    expect(await rows.count()).toBe(1);
    expect(await rows.first().innerText()).toContain('Diego');
    answer = ok({ ...TEAM, members: [TEAM.members[0], TEAM.members[2]] });
    await page.getByRole('button', { name: 'Refrescar' }).click();
    await page.getByText('No hay miembros con este estado.').waitFor();

    // The silent 30-second load fails: the error card replaces the table, in the member's words;
    // the server's own text goes to the console.
    answer = { status: 500, body: 'upstream down' };
    await page.clock.runFor(30_000);
    const error = page.getByTestId('team-error');
    await error.waitFor();
    expect((await error.innerText()).split(/\n+/)).toEqual([
      'No se pudo cargar el equipo',
      'El servidor respondió 500',
      'Reintentar',
    ]);
    expect(suite.session.console).toContainEqual(
      'error: Failed to load the team summary: team-summary 500: upstream down',
    );
    answer = { status: 200, body: '<html>' };
    await page.getByRole('button', { name: 'Reintentar' }).click();
    await expect.poll(() => error.innerText()).toContain('Respuesta del servidor no válida');
    answer = ok({ ...TEAM, asRole: 'member' });
    await page.getByRole('button', { name: 'Reintentar' }).click();
    await page.getByText('Solo tu propia actividad').waitFor();
    expect(teamCalls().length).toBe(5);
  });
});

describe('Team view on a local server', () => {
  it('says the server cannot be reached and what to run', async () => {
    const core = connectedCore({
      'shell:connection': () => ({
        apiUrl: 'http://127.0.0.1:8765',
        configured: true,
        localServer: 'http://127.0.0.1:8765',
      }),
      'shell:http_get': ({ path }) =>
        path === '/api/team-summary'
          ? Promise.reject("http_get: Couldn't connect to server")
          : ok({ member: { name: 'Marta Olivares', role: 'admin' } }),
    });
    const page = await suite.open(core, NOW);
    await page.getByRole('navigation').getByRole('button', { name: 'Equipo' }).click();
    const error = page.getByTestId('team-error');
    await expect
      .poll(() => error.innerText())
      .toContain('Sin conexión con el servidor. Inicia el servidor local con ./scripts/run');
  });
});

describe.each(WINDOW_SIZES)('Team view at $name', (size) => {
  it('keeps every member’s name whole and says what the productivity measures', async () => {
    const core = connectedCore({ 'shell:http_get': () => ok(TEAM) });
    const page = await suite.open(core, NOW);
    await page.setViewportSize(size);
    await page.getByRole('navigation').getByRole('button', { name: 'Equipo' }).click();
    const names = page.getByTestId('member-name');
    await names.first().waitFor();
    await page.screenshot({ path: `${ARTIFACTS}/team-${size.name}.png` });
    expect(await names.evaluateAll((list) => list.map((e) => [e.textContent, e.scrollWidth <= e.clientWidth]))).toEqual(
      [
        ['Marta Olivares', true],
        ['Diego', true],
        ['Lucía Ferrer Gil', true],
      ],
    );

    // The column heading and the mean's card both explain the share, on hover and on focus.
    const explained = page.getByTestId('explained');
    expect(await explained.count()).toBe(2);
    for (const target of [explained.nth(0), explained.nth(1)]) {
      const tip = target.locator('[role=tooltip]');
      expect(await tip.textContent()).toBe('Tiempo productivo sobre tiempo trabajado más descansos');
      expect(await target.getAttribute('aria-describedby')).toBe(await tip.getAttribute('id'));
      await target.hover();
      await expect.poll(() => tip.isVisible()).toBe(true);
    }
    await page.mouse.move(0, 0);
    await explained.nth(1).focus();
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Tab');
    await expect.poll(() => explained.nth(1).locator('[role=tooltip]').isVisible()).toBe(true);
  });
});
