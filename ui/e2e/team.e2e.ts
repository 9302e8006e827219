import { describe, expect, it } from 'vitest';
import { NOW, connectedCore } from './fixtures';
import { ARTIFACTS, pageSuite } from './harness';

const suite = pageSuite();

const ago = (minutes: number) => new Date(NOW.getTime() - minutes * 60_000).toISOString();

const TEAM = {
  asRole: 'admin',
  members: [
    { id: 'u-marta', name: 'Marta Olivares', role: 'admin', totalSeconds: 27_000, idleSeconds: 3000, productiveSeconds: 26_000,
      meetingSeconds: 1800, lastSeenAt: ago(4), currentApp: 'Figma', currentWindow: 'Banners otoño',
      byClient: [{ clientName: 'Casa Lumbre', seconds: 12_600, color: '#f97316' }] },
    { id: 'u-diego', name: 'Diego', role: 'member', totalSeconds: 179, idleSeconds: 0, productiveSeconds: 0,
      meetingSeconds: 0, lastSeenAt: ago(29), currentApp: 'Slack', currentWindow: '', byClient: [] },
    { id: 'u-lucia', name: 'Lucía Ferrer Gil', role: 'member', totalSeconds: 14_400, idleSeconds: 1600, productiveSeconds: 10_000,
      meetingSeconds: 0, lastSeenAt: ago(30), currentApp: '', currentWindow: '', byClient: [] },
  ],
};

const ok = (body: unknown) => ({ status: 200, body: JSON.stringify(body) });

describe('Team view', () => {
  it('asks the server for the team, draws it, filters it, and shows a failed refresh until a retry succeeds', async () => {
    let answer: unknown = ok(TEAM);
    const core = connectedCore({
      'shell:http_get': () => answer,
    });
    const page = await suite.open(core, NOW);
    await page.getByRole('navigation').getByRole('button', { name: 'Equipo' }).click();
    const rows = page.getByTestId('member-row');
    await rows.first().waitFor();
    expect(core.callsOf('shell:http_get')).toEqual([{ path: '/api/team-summary' }]);
    expect(await page.locator('main header p').innerText()).toBe('Vista admin · todo el equipo');
    expect(await page.getByTestId('team-figures').locator(':scope > div').allInnerTexts()).toEqual([
      'Total horas equipo\n11.5h', 'Productividad media\n87%', 'Miembro más activo\nMarta Olivares', 'Con reuniones hoy\n1',
    ]);
    const texts = await rows.evaluateAll((elements) => elements.map((e) => (e as HTMLElement).innerText.replace(/\s+/g, ' ').trim()));
    expect(texts).toEqual([
      'MO Marta Olivares ADMIN Figma · Banners otoño 7.5h 87% Activo Casa Lumbre · 3.5h',
      'D Diego Slack — — Pausado —',
      'LF Lucía Ferrer Gil — 4.0h 63% Inactivo —',
    ]);
    expect(await rows.nth(0).getByTestId('member-status').evaluate((e) => getComputedStyle(e).color)).toBe('rgb(34, 197, 94)');
    await page.screenshot({ path: `${ARTIFACTS}/team.png` });

    await page.getByRole('button', { name: 'Pausados' }).click();
    expect(await rows.count()).toBe(1);
    expect(await rows.first().innerText()).toContain('Diego');
    answer = ok({ ...TEAM, members: [TEAM.members[0], TEAM.members[2]] });
    await page.getByRole('button', { name: 'Refrescar' }).click();
    await page.getByText('No hay miembros con este estado.').waitFor();

    // The silent 30-second load fails: the error card replaces the table.
    answer = { status: 500, body: 'upstream down' };
    await page.clock.runFor(30_000);
    const error = page.getByTestId('team-error');
    await error.waitFor();
    expect((await error.innerText()).split(/\n+/)).toEqual(['No se pudo cargar el equipo', 'team-summary 500: upstream down', 'Reintentar']);
    answer = { status: 200, body: '<html>' };
    await page.getByRole('button', { name: 'Reintentar' }).click();
    await expect.poll(() => error.innerText()).not.toContain('team-summary 500');
    answer = ok({ ...TEAM, asRole: 'member' });
    await page.getByRole('button', { name: 'Reintentar' }).click();
    await page.getByText('Solo tu propia actividad').waitFor();
    expect(core.count('shell:http_get')).toBe(5);
  });
});
