import { describe, expect, it } from 'vitest';
import { NOW, SUMMARY, connectedCore } from './fixtures';
import { ARTIFACTS, pageSuite } from './harness';

const suite = pageSuite();

const BUSY_SUMMARY = {
  ...SUMMARY,
  byClient: [
    { clientId: 'casa-lumbre', clientName: 'Casa Lumbre', seconds: 2520, color: '#f97316' },
    { clientId: 'verdemar-hoteles', clientName: 'Verdemar Hoteles', seconds: 3300, color: '#0ea5e9' },
    { clientId: 'andes-outdoor', clientName: 'Andes Outdoor', seconds: 3300, color: '#22c55e' },
  ],
  byCategory: [
    { category: 'development', seconds: 2520 },
    { category: 'meeting', seconds: 2100 },
    { category: 'seo_audit', seconds: 3300 },
  ],
};

describe('Reports view', () => {
  it('draws today’s figures, the client ring with its legend and the category columns', async () => {
    const page = await suite.open(connectedCore({ get_daily_summary: () => BUSY_SUMMARY }), NOW);
    await page.getByRole('navigation').getByRole('button', { name: 'Informes' }).click();
    const figures = page.getByTestId('report-figures');
    await figures.waitFor();
    expect(await figures.locator(':scope > div').allInnerTexts()).toEqual([
      'HORAS TOTALES\n2h 30m', 'PRODUCTIVO\n77%', 'CLIENTE PRINCIPAL\nAndes Outdoor', 'REUNIONES\n0h 35m',
    ]);
    expect(await page.getByRole('button', { name: 'Esta Semana' }).getAttribute('aria-pressed')).toBe('true');
    await page.getByRole('button', { name: 'Este Mes' }).click();
    expect(await page.getByRole('button', { name: 'Este Mes' }).getAttribute('aria-pressed')).toBe('true');

    expect(await page.getByTestId('client-legend').locator('li').allInnerTexts()).toEqual([
      'Casa Lumbre\n0h 42m', 'Verdemar Hoteles\n0h 55m', 'Andes Outdoor\n0h 55m',
    ]);
    const slices = page.locator('.recharts-pie-sector path');
    await expect.poll(() => slices.count()).toBe(3);
    expect(await slices.evaluateAll((paths) => paths.map((p) => p.getAttribute('fill')))).toEqual(['#f97316', '#0ea5e9', '#22c55e']);

    // The charts lay out their labels and follow the pointer on animation frames: let the
    // page's clock run.
    await page.clock.resume();
    const panel = page.getByTestId('category-panel');
    // Category labels along the bottom, then the minutes of the vertical axis.
    await expect.poll(() => panel.locator('.recharts-cartesian-axis-tick-value').allTextContents())
      .toEqual(['Desarrollo', 'Reunión', 'seo_audit', '0m', '14m', '28m', '43m', '57m']);
    expect(await panel.locator('.recharts-bar-rectangle path').count()).toBe(3);

    await panel.locator('.recharts-bar-rectangle path').nth(1).hover();
    await expect.poll(() => panel.locator('.recharts-tooltip-wrapper').innerText()).toBe('meeting\n\nTiempo: 0h 35m');
    await page.screenshot({ path: `${ARTIFACTS}/reports.png`, fullPage: true });
  });

  it('shows the empty state for a day without time, and the panels’ own empty texts', async () => {
    let summary: unknown = { ...SUMMARY, totalSeconds: 0 };
    const page = await suite.open(connectedCore({ get_daily_summary: () => summary }), NOW);
    await page.getByRole('navigation').getByRole('button', { name: 'Informes' }).click();
    await page.getByText('Sin datos aún').waitFor();
    await page.getByText('Los informes se completarán a medida que se registre la actividad.').waitFor();
    expect(await page.getByTestId('report-figures').count()).toBe(0);

    // The view follows the root's poll.
    summary = SUMMARY;
    await page.clock.runFor(5_000);
    await page.getByText('Sin datos de cliente aún.').waitFor();
    await page.getByText('Sin datos de categoría aún.').waitFor();
  });
});
