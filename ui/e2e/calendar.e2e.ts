import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { NOW, connectedCore, fixtureDay } from './fixtures';
import { ARTIFACTS, pageSuite, settle } from './harness';

const suite = pageSuite();

const DECEMBER = [
  {
    date: '2026-12-01',
    totalSeconds: 25_200,
    productiveSeconds: 20_000,
    topClients: [
      { clientName: 'Casa Lumbre', seconds: 10_800, color: '#f97316' },
      { clientName: 'NubeFit', seconds: 7200, color: '#a855f7' },
    ],
  },
  { date: '2026-12-02', totalSeconds: 10_740, productiveSeconds: 10_000, topClients: [] },
  { date: '2026-12-03', totalSeconds: 0, productiveSeconds: 0, topClients: [] },
  { date: '2026-12-14', totalSeconds: 14_400, productiveSeconds: 9000, topClients: [] },
];

const TASKS = [
  {
    id: 't1',
    title: 'Banners otoño',
    status: 'Done',
    date: '2026-12-14',
    priority: 'Alta',
    service: 'Diseño',
    url: '',
  },
  { id: 't2', title: 'Informe mensual', status: 'In progress', date: '2026-12-10', priority: '', service: '', url: '' },
  { id: 't3', title: 'Revisión copy', status: 'En revisión', date: null, priority: '', service: 'Copy', url: '' },
];

const cells = (page: Page) => page.getByTestId('day-cell');

async function openCalendar(core = connectedCore()) {
  const page = await suite.open(core, NOW);
  await page.getByRole('navigation').getByRole('button', { name: 'Calendario' }).click();
  await page.getByTestId('month-grid').waitFor();
  return page;
}

describe('Calendar view', () => {
  it('draws the month from its summary and a selected day’s detail', async () => {
    const core = connectedCore({
      get_month_summary: () => DECEMBER,
      get_activities_for_date: () => fixtureDay(),
      get_tasks_for_date: () => TASKS,
    });
    const page = await openCalendar(core);
    expect(await page.getByTestId('month-title').innerText()).toBe('Diciembre 2026');
    expect(core.callsOf('get_month_summary')).toEqual([{ year: 2026, month: 12 }]);
    // 1 December 2026 is a Tuesday: one blank before it.
    expect(await page.getByTestId('blank-cell').count()).toBe(1);
    await expect.poll(() => cells(page).nth(0).getAttribute('data-has-data')).toBe('true');
    const look = (day: number) =>
      cells(page)
        .nth(day - 1)
        .evaluate((cell) => ({
          total: cell.querySelector('[data-testid=day-total]')?.textContent ?? null,
          bar: (cell.querySelector('[data-testid=day-bar]') as HTMLElement | null)?.style.width ?? null,
          dots: [...cell.querySelectorAll('[title]')].map((dot) => dot.getAttribute('title')),
        }));
    expect(await look(1)).toEqual({ total: '7h', bar: '87.5%', dots: ['Casa Lumbre: 3h', 'NubeFit: 2h'] });
    expect((await look(2)).total).toBe('2h 59m');
    expect(
      await cells(page)
        .nth(1)
        .getByTestId('day-total')
        .evaluate((e) => getComputedStyle(e).color),
    ).toMatch(/^oklch\(0\.704/);
    expect(await look(3)).toEqual({ total: null, bar: null, dots: [] }); // 0 seconds: drawn as no data

    await cells(page).nth(13).click();
    const detail = page.getByTestId('day-detail');
    await detail.getByText('Horas trabajadas').waitFor();
    // Opened below the month, the panel is scrolled into view.
    expect(await detail.evaluate((e) => e.getBoundingClientRect().top < window.innerHeight - 200)).toBe(true);
    expect(core.callsOf('get_activities_for_date')).toEqual([{ date: '2026-12-14' }]);
    expect(core.callsOf('get_tasks_for_date')).toEqual([{ date: '2026-12-14' }]);
    expect(await detail.locator('h2').innerText()).toBe('Resumen del día — 14 de Diciembre 2026');
    expect(await detail.getByTestId('day-tiles').locator(':scope > div').allInnerTexts()).toEqual([
      'Total\n2h 30m',
      'Productivas\n1h 55m\n77% del total',
      'Reuniones\n35m\n23% del total',
    ]);
    expect(await detail.getByTestId('task-count').innerText()).toBe('1/3 completadas');
    expect(await detail.getByTestId('day-task').allInnerTexts()).toEqual([
      'Banners otoño\nCOMPLETADA\nAlta\nDiseño',
      'Informe mensual\nMovida\nEN PROGRESO',
      'Revisión copy\nEN REVISIÓN\nCopy',
    ]);
    expect(await detail.getByTestId('pending-text').innerText()).toBe('2 tareas pendientes');
    expect(await detail.getByTestId('category-breakdown').locator('li').allInnerTexts()).toEqual([
      'seo_audit\n55m',
      'Desarrollo\n42m',
      'Reunión\n35m',
      'Comunicación\n18m',
    ]);
    // Clients by name in their own colours; one the list no longer holds is "Otro cliente", and
    // time without a client is a line of its own, so that the lines add up to the total.
    expect(
      await detail
        .getByTestId('client-breakdown')
        .locator('li')
        .evaluateAll((items) =>
          items.map((li) => [
            (li as HTMLElement).innerText,
            getComputedStyle(li.querySelector('span')!).backgroundColor,
          ]),
        ),
    ).toEqual([
      ['Otro cliente\n55m', 'rgb(99, 102, 241)'],
      ['Casa Lumbre\n42m', 'rgb(249, 115, 22)'],
      ['Verdemar Hoteles\n35m', 'rgb(14, 165, 233)'],
      ['Sin cliente\n18m', 'rgb(245, 158, 11)'],
    ]);
    await page.screenshot({ path: `${ARTIFACTS}/calendar.png` });
    await detail.screenshot({ path: `${ARTIFACTS}/calendar-day.png` });

    // The same day again closes the detail; the next month asks for its own summary.
    await cells(page).nth(13).click();
    expect(await detail.count()).toBe(0);
    await page.getByRole('button', { name: 'Mes siguiente' }).click();
    await page.getByRole('button', { name: 'Mes siguiente' }).click();
    expect(await page.getByTestId('month-title').innerText()).toBe('Febrero 2027');
    expect(core.callsOf('get_month_summary').slice(1)).toEqual([
      { year: 2027, month: 1 },
      { year: 2027, month: 2 },
    ]);
  });

  it('shows an empty month when the summary fails, and the failure text for a day', async () => {
    const core = connectedCore({
      get_month_summary: () => Promise.reject('database is locked'),
      get_activities_for_date: () => [],
      get_tasks_for_date: () => Promise.reject('Notion API error: 401'),
    });
    const page = await openCalendar(core);
    await expect
      .poll(() => suite.session.console)
      .toContainEqual('error: Failed to fetch month summary: database is locked');
    await settle(core);
    expect(await page.locator('[data-testid=day-cell][data-has-data=true]').count()).toBe(0);
    await cells(page).nth(4).click();
    await page.getByText('No se pudieron cargar los datos.').waitFor();
    expect(suite.session.console).toContainEqual('error: Failed to fetch day detail: Notion API error: 401');

    // A day with neither blocks nor tasks says so.
    core.on('get_tasks_for_date', () => []);
    await cells(page).nth(5).click();
    await page.getByText('No hay actividad registrada para este día.').waitFor();
    await page.getByText('No hay tareas registradas para este día.').waitFor();
  });
});
