import { describe, expect, it } from 'vitest';
import { NOW, SUMMARY, connectedCore, rangeSummary } from './fixtures';
import { ARTIFACTS, WINDOW_SIZES, pageSuite } from './harness';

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
  it('draws the period’s figures, the client ring with its legend and the category columns', async () => {
    const page = await suite.open(connectedCore({ get_range_summary: rangeSummary(BUSY_SUMMARY) }), NOW);
    await page.getByRole('navigation').getByRole('button', { name: 'Informes' }).click();
    const figures = page.getByTestId('report-figures');
    await figures.waitFor();
    expect(await figures.locator(':scope > div').allInnerTexts()).toEqual([
      'HORAS TOTALES\n2h 30m',
      'PRODUCTIVO\n77%',
      'CLIENTE PRINCIPAL\nAndes Outdoor',
      'REUNIONES\n35m',
    ]);
    expect(await page.getByRole('button', { name: 'Esta Semana' }).getAttribute('aria-pressed')).toBe('true');
    await page.getByRole('button', { name: 'Este Mes' }).click();
    expect(await page.getByRole('button', { name: 'Este Mes' }).getAttribute('aria-pressed')).toBe('true');

    expect(await page.getByTestId('client-legend').locator('li').allInnerTexts()).toEqual([
      'Casa Lumbre\n42m',
      'Verdemar Hoteles\n55m',
      'Andes Outdoor\n55m',
    ]);
    const slices = page.locator('.recharts-pie-sector path');
    await expect.poll(() => slices.count()).toBe(3);
    expect(await slices.evaluateAll((paths) => paths.map((p) => p.getAttribute('fill')))).toEqual([
      '#f97316',
      '#0ea5e9',
      '#22c55e',
    ]);

    // The charts lay out their labels and follow the pointer on animation frames: let the
    // page's clock run.
    await page.clock.resume();
    const panel = page.getByTestId('category-panel');
    // Category labels along the bottom, then the minutes of the vertical axis.
    await expect
      .poll(() => panel.locator('.recharts-cartesian-axis-tick-value').allTextContents())
      .toEqual(['Desarrollo', 'Reunión', 'seo_audit', '0m', '15m', '30m', '45m', '60m']);
    expect(await panel.locator('.recharts-bar-rectangle path').count()).toBe(3);

    await panel.locator('.recharts-bar-rectangle path').nth(1).hover();
    await expect.poll(() => panel.locator('.recharts-tooltip-wrapper').innerText()).toBe('meeting\n\nTiempo: 35m');
    await page.screenshot({ path: `${ARTIFACTS}/reports.png`, fullPage: true });
  });

  it('shows the empty state for a period without time, then the time without a client and no categories', async () => {
    let summary: Record<string, unknown> = { ...SUMMARY, totalSeconds: 0 };
    const page = await suite.open(connectedCore({ get_range_summary: (args) => rangeSummary(summary)(args) }), NOW);
    await page.getByRole('navigation').getByRole('button', { name: 'Informes' }).click();
    await page.getByText('Sin datos aún').waitFor();
    await page.getByText('Los informes se completarán a medida que se registre la actividad.').waitFor();
    expect(await page.getByTestId('report-figures').count()).toBe(0);

    // The period selector stays, so that an empty week does not hide the others.
    expect(await page.getByRole('button', { name: 'Semana Pasada' }).isVisible()).toBe(true);

    // The view follows new time at the root's rhythm.
    summary = SUMMARY;
    await page.clock.runFor(5_000);
    // Time without a client is a client row of its own, so the ring is never empty while time is.
    await expect
      .poll(() => page.getByTestId('client-legend').locator('li').allInnerTexts())
      .toEqual(['Sin cliente\n2h 30m']);
    await page.getByText('Sin datos de categoría aún.').waitFor();
  });
});

describe('Reports minutes', () => {
  it('rounds each figure to its nearest minute once, and its client rows add up to the total', async () => {
    // 29 s, 30 s, 89 s and 177 s for clients and 120 s without one: 445 s, 7 minutes.
    const entry = (clientId: string, clientName: string, seconds: number) => ({
      clientId,
      clientName,
      seconds,
      color: '#f97316',
    });
    const day = {
      ...SUMMARY,
      totalSeconds: 445,
      productiveSeconds: 445,
      meetingSeconds: 0,
      byClient: [
        entry('casa-lumbre', 'Casa Lumbre', 177),
        entry('nube-fit', 'NubeFit', 89),
        entry('andes-outdoor', 'Andes Outdoor', 30),
        entry('bodega-alcor', 'Bodega Alcor', 29),
      ],
      byCategory: [{ category: 'design', seconds: 445 }],
    };
    const page = await suite.open(connectedCore({ get_range_summary: rangeSummary(day) }), NOW);
    await page.getByRole('navigation').getByRole('button', { name: 'Informes' }).click();
    await page.getByTestId('report-figures').waitFor();
    expect(await page.getByTestId('report-figures').locator(':scope > div').first().innerText()).toBe(
      'HORAS TOTALES\n7m',
    );
    const legend = await page.getByTestId('client-legend').locator('li').allInnerTexts();
    expect(legend).toEqual([
      'Casa Lumbre\n3m',
      'Sin cliente\n2m',
      'NubeFit\n1m',
      'Andes Outdoor\n1m',
      'Bodega Alcor\n0m',
    ]);
    const minutes = legend.map((line) => Number(/(\d+)m$/.exec(line)![1]));
    expect(minutes.reduce((sum, m) => sum + m, 0)).toBe(7);
  });
});

// Each period's own figures: a quiet week, a busy one before it, and the month holding both.
const PERIODS: Record<string, Record<string, unknown>> = {
  '2026-12-14': {
    totalSeconds: 3600,
    productiveSeconds: 3600,
    meetingSeconds: 0,
    byClient: [{ clientId: 'nube-fit', clientName: 'Nube Fit', seconds: 3600, color: '#a855f7' }],
    byCategory: [{ category: 'design', seconds: 3600 }],
  },
  '2026-12-07': {
    totalSeconds: 108_000,
    productiveSeconds: 81_000,
    meetingSeconds: 27_000,
    byClient: [{ clientId: 'casa-lumbre', clientName: 'Casa Lumbre', seconds: 108_000, color: '#f97316' }],
    byCategory: [
      { category: 'development', seconds: 81_000 },
      { category: 'meeting', seconds: 27_000 },
    ],
  },
  '2026-12-01': {
    totalSeconds: 400_000,
    productiveSeconds: 300_000,
    meetingSeconds: 100_000,
    byClient: [
      { clientId: 'casa-lumbre', clientName: 'Casa Lumbre', seconds: 250_000, color: '#f97316' },
      { clientId: 'nube-fit', clientName: 'Nube Fit', seconds: 150_000, color: '#a855f7' },
    ],
    byCategory: [
      { category: 'development', seconds: 300_000 },
      { category: 'meeting', seconds: 100_000 },
    ],
  },
};

describe.each(WINDOW_SIZES)('Reports period selector at $name', (size) => {
  it('asks the core for the chosen period and shows its totals, clients and categories', async () => {
    const core = connectedCore({
      get_range_summary: (args) => rangeSummary(PERIODS[String(args.from)] ?? { totalSeconds: 0 })(args),
    });
    const page = await suite.open(core, NOW);
    await page.setViewportSize(size);
    await page.getByRole('navigation').getByRole('button', { name: 'Informes' }).click();
    const figures = page.getByTestId('report-figures');
    const rangeCalls = () => core.calls.filter((c) => c.cmd === 'get_range_summary').map((c) => c.args);
    const cases = [
      {
        button: 'Esta Semana',
        from: '2026-12-14',
        to: '2026-12-20',
        figures: ['HORAS TOTALES\n1h', 'PRODUCTIVO\n100%', 'CLIENTE PRINCIPAL\nNube Fit', 'REUNIONES\n0m'],
        legend: ['Nube Fit\n1h'],
        labels: ['Diseño'],
      },
      {
        button: 'Semana Pasada',
        from: '2026-12-07',
        to: '2026-12-13',
        figures: ['HORAS TOTALES\n30h', 'PRODUCTIVO\n75%', 'CLIENTE PRINCIPAL\nCasa Lumbre', 'REUNIONES\n7h 30m'],
        legend: ['Casa Lumbre\n30h'],
        labels: ['Desarrollo', 'Reunión'],
      },
      {
        button: 'Este Mes',
        from: '2026-12-01',
        to: '2026-12-31',
        figures: ['HORAS TOTALES\n111h 7m', 'PRODUCTIVO\n75%', 'CLIENTE PRINCIPAL\nCasa Lumbre', 'REUNIONES\n27h 47m'],
        legend: ['Casa Lumbre\n69h 27m', 'Nube Fit\n41h 40m'],
        labels: ['Desarrollo', 'Reunión'],
      },
    ];
    await page.clock.resume();
    for (const c of cases) {
      await page.getByRole('button', { name: c.button }).click();
      expect(await page.getByRole('button', { name: c.button }).getAttribute('aria-pressed'), c.button).toBe('true');
      await expect
        .poll(() => figures.locator(':scope > div').allInnerTexts(), { message: c.button })
        .toEqual(c.figures);
      expect(rangeCalls().at(-1), c.button).toEqual({ from: c.from, to: c.to });
      expect(await page.getByTestId('client-legend').locator('li').allInnerTexts(), c.button).toEqual(c.legend);
      await expect
        .poll(() => page.getByTestId('category-panel').locator('.recharts-xAxis-tick-labels text').allTextContents(), {
          message: c.button,
        })
        .toEqual(c.labels);
      // The selector stays whole beside the title.
      const group = await page.getByRole('group', { name: 'Periodo' }).boundingBox();
      expect(group!.x + group!.width, c.button).toBeLessThanOrEqual(size.width);
      await page.screenshot({
        path: `${ARTIFACTS}/reports-period-${c.button.replace(' ', '-').toLowerCase()}-${size.name}.png`,
      });
    }
  });
});

// Eight categories with the longest labels of the table, and client names that need room.
const CROWDED_SUMMARY = {
  ...SUMMARY,
  totalSeconds: 31_500,
  byClient: [
    { clientId: 'clinica-sonrisa-norte', clientName: 'Clínica Sonrisa Norte', seconds: 9000, color: '#14b8a6' },
    { clientId: 'inmobiliaria-solaz', clientName: 'Inmobiliaria Solaz', seconds: 7200, color: '#eab308' },
    { clientId: 'pixel-norte-studio', clientName: 'Pixel Norte Studio', seconds: 6300, color: '#ec4899' },
    { clientId: 'ecotienda-raiz', clientName: 'EcoTienda Raíz', seconds: 5400, color: '#84cc16' },
    { clientId: 'verdemar-hoteles', clientName: 'Verdemar Hoteles', seconds: 3600, color: '#0ea5e9' },
  ],
  byCategory: [
    { category: 'development', seconds: 7200 },
    { category: 'communication', seconds: 3600 },
    { category: 'email_marketing', seconds: 2700 },
    { category: 'social_media', seconds: 5400 },
    { category: 'content_creation', seconds: 4500 },
    { category: 'research', seconds: 1800 },
    { category: 'planning', seconds: 2700 },
    { category: 'meeting', seconds: 3600 },
  ],
};

const CROWDED_LABELS = [
  'Desarrollo',
  'Comunicación',
  'Email marketing',
  'Redes sociales',
  'Contenido',
  'Investigación',
  'Planificación',
  'Reunión',
];

type Box = { left: number; right: number; top: number; bottom: number };

describe.each(WINDOW_SIZES)('Reports view at $name', (size) => {
  it('keeps eight category labels apart and inside the chart, the legend whole, and both tooltips in the theme', async () => {
    const page = await suite.open(connectedCore({ get_range_summary: rangeSummary(CROWDED_SUMMARY) }), NOW);
    await page.setViewportSize(size);
    await page.getByRole('navigation').getByRole('button', { name: 'Informes' }).click();
    await page.clock.resume();
    const panel = page.getByTestId('category-panel');
    const ticks = panel.locator('.recharts-xAxis-tick-labels .recharts-cartesian-axis-tick-label');
    await expect.poll(() => ticks.count()).toBe(8);

    // Every label, or its tooltip when shortened, names its category in full.
    const angle = Number(await panel.locator('[data-axis-angle]').getAttribute('data-axis-angle'));
    const labels = await ticks.evaluateAll((groups, degrees) => {
      // Each label's own box, turned back by the labels' common angle: two turned labels
      // collide exactly when these boxes overlap.
      const a = (degrees * Math.PI) / 180;
      const unturn = (p: DOMPoint) => ({
        x: p.x * Math.cos(a) + p.y * Math.sin(a),
        y: -p.x * Math.sin(a) + p.y * Math.cos(a),
      });
      return groups.map((g) => {
        const text = g.querySelector('text')!;
        const b = text.getBBox();
        const m = text.getScreenCTM()!;
        const corners = [
          [b.x, b.y],
          [b.x + b.width, b.y],
          [b.x, b.y + b.height],
          [b.x + b.width, b.y + b.height],
        ].map(([x, y]) => unturn(new DOMPoint(x, y).matrixTransform(m)));
        const screen = text.getBoundingClientRect();
        return {
          full: g.querySelector('title')?.textContent ?? text.textContent,
          own: {
            left: Math.min(...corners.map((c) => c.x)),
            right: Math.max(...corners.map((c) => c.x)),
            top: Math.min(...corners.map((c) => c.y)),
            bottom: Math.max(...corners.map((c) => c.y)),
          },
          screen: { left: screen.left, right: screen.right, top: screen.top, bottom: screen.bottom },
        };
      });
    }, angle);
    expect(labels.map((label) => label.full)).toEqual(CROWDED_LABELS);
    const chart = await panel.locator('.recharts-surface').evaluate((svg) => {
      const box = svg.getBoundingClientRect();
      return { left: box.left, right: box.right, top: box.top, bottom: box.bottom };
    });
    const overlap = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    for (const [i, label] of labels.entries()) {
      expect(label.screen.left, CROWDED_LABELS[i]).toBeGreaterThanOrEqual(chart.left - 1);
      expect(label.screen.right, CROWDED_LABELS[i]).toBeLessThanOrEqual(chart.right + 1);
      expect(label.screen.bottom, CROWDED_LABELS[i]).toBeLessThanOrEqual(chart.bottom + 1);
      if (i > 0)
        expect(overlap(labels[i - 1].own, label.own), `${CROWDED_LABELS[i - 1]} / ${CROWDED_LABELS[i]}`).toBe(false);
    }

    // Legend: each name whole (and in its hover title), each duration on one line beside it.
    const legend = await page
      .getByTestId('client-legend')
      .locator('li')
      .evaluateAll((items) =>
        items.map((li) => {
          const [name, duration] = [li.children[1] as HTMLElement, li.children[2] as HTMLElement];
          return {
            name: name.textContent,
            cut: name.scrollWidth > name.clientWidth,
            title: name.title,
            durationLines: duration.getClientRects().length,
            durationHeight: duration.offsetHeight,
            nameHeight: name.offsetHeight,
          };
        }),
      );
    for (const entry of legend) {
      expect(entry.title, entry.name!).toBe(entry.name);
      expect(entry.durationHeight, entry.name!).toBe(entry.nameHeight);
    }
    expect(legend.filter((entry) => entry.cut)).toEqual([]);
    await page.screenshot({ path: `${ARTIFACTS}/reports-${size.name}.png` });
    await panel.screenshot({ path: `${ARTIFACTS}/reports-${size.name}-categories.png` });

    // Both tooltips: the theme's surface, border and text, one "name: value" separator.
    const tooltipStyle = async (wrapper: ReturnType<typeof panel.locator>) =>
      wrapper.locator('.recharts-default-tooltip').evaluate((box) => {
        const style = getComputedStyle(box);
        return [style.backgroundColor, style.borderTopColor, style.borderRadius, style.color];
      });
    const THEME = ['rgb(26, 26, 46)', 'rgb(42, 42, 62)', '8px', 'rgb(228, 228, 231)'];

    const column = panel.locator('.recharts-bar-rectangle path').nth(7);
    await column.hover();
    const barTooltip = panel.locator('.recharts-tooltip-wrapper');
    await expect.poll(() => barTooltip.innerText()).toBe('meeting\n\nTiempo: 1h');
    expect(await tooltipStyle(barTooltip)).toEqual(THEME);
    const cursor = panel.locator('.recharts-tooltip-cursor');
    expect(await cursor.evaluate((c) => [getComputedStyle(c).fill, getComputedStyle(c).stroke])).toEqual([
      'rgb(26, 26, 46)',
      'none',
    ]);
    await page.screenshot({ path: `${ARTIFACTS}/reports-${size.name}-column-tooltip.png` });

    const clientPanel = page.getByTestId('client-panel');
    await clientPanel.locator('.recharts-pie-sector path').first().hover();
    const ringTooltip = clientPanel.locator('.recharts-tooltip-wrapper');
    await expect.poll(() => ringTooltip.innerText()).toBe('Clínica Sonrisa Norte: 2h 30m');
    expect(await tooltipStyle(ringTooltip)).toEqual(THEME);
    await page.screenshot({ path: `${ARTIFACTS}/reports-${size.name}-ring-tooltip.png` });
  });
});
