import { describe, expect, it } from 'vitest';
import { NOW, connectedCore } from './fixtures';
import { ARTIFACTS, WINDOW_SIZES, pageSuite, type FakeCore } from './harness';

const suite = pageSuite();

const task = (
  id: string,
  title: string,
  status: string,
  date: string | null,
  priority = 'Normal',
  service = 'Diseño',
) => ({
  id,
  title,
  status,
  date,
  priority,
  service,
  url: `https://www.notion.so/${id}`,
});

const TASKS = [
  task('t1', 'Banners otoño Casa Lumbre', 'Sin empezar', '2026-12-14', 'Por Hacer Hoy'),
  task('t2', 'Informe mensual Verdemar', 'En progreso', '2026-12-14', ''),
  task('t3', 'Cerrar campaña NubeFit', 'Listo', '2026-12-13'),
  task('t4', 'Landing Andes Outdoor', 'Sin empezar', null, 'Normal', ''),
  task('t5', 'Auditoría SEO antigua', 'Sin empezar', '2026-12-07'),
];

const DELIVERABLES = [
  {
    id: 'd1',
    title: 'Vídeo lanzamiento',
    status: 'Pendiente',
    project: 'Vestrahold Studio',
    stage: 'Guion',
    dueDate: '2026-12-14',
    url: 'https://www.notion.so/d1',
  },
  {
    id: 'd2',
    title: 'Catálogo invierno',
    status: 'Entregado',
    project: 'Nuevo cliente',
    stage: 'Entrega',
    dueDate: '2026-12-20',
    url: 'https://www.notion.so/d2',
  },
  {
    id: 'd3',
    title: 'Newsletter',
    status: 'En curso',
    project: 'Otro',
    stage: 'Diseño',
    dueDate: null,
    url: 'https://www.notion.so/d3',
  },
];

describe('Tasks view', () => {
  it('groups my tasks, filters both tabs, opens a row’s page and reloads after a refresh', async () => {
    const core = connectedCore({
      get_my_tasks: () => TASKS,
      get_team_deliverables: () => DELIVERABLES,
      refresh_notion_data: () => null,
      'shell:open_link': () => null,
    });
    const page = await suite.open(core, NOW);
    await page.getByRole('navigation').getByRole('button', { name: 'Tareas' }).click();
    await page.getByTestId('group-today').waitFor();
    expect(await page.getByTestId('last-update').innerText()).toBe('Última actualización: 12:40');
    expect(await page.getByRole('tab').allInnerTexts()).toEqual(['Mis Tareas (5)', 'Entregas del Equipo (3)']);
    const groups = await page
      .locator('[data-testid^=group-]')
      .evaluateAll((sections) => sections.map((s) => (s as HTMLElement).innerText.replace(/\s+/g, ' ').trim()));
    expect(groups).toEqual([
      'HOY (1) Banners otoño Casa Lumbre HOY Diseño 2026-12-14',
      'EN PROGRESO (1) Informe mensual Verdemar ALTA Diseño 2026-12-14',
      'SIN EMPEZAR (1) Landing Andes Outdoor',
    ]);
    await page.screenshot({ path: `${ARTIFACTS}/tasks.png` });

    await page.getByTestId('task-row').nth(1).click();
    await expect.poll(() => core.callsOf('shell:open_link')).toEqual([{ url: 'https://www.notion.so/t2' }]);

    await page.getByRole('button', { name: 'Hecho' }).click();
    await page.getByText('No hay tareas que coincidan con el filtro actual').waitFor();
    // A new tab starts from every state again.
    await page.getByRole('tab', { name: /Entregas del Equipo/ }).click();
    const deliverables = page.getByTestId('deliverable-row');
    expect(await deliverables.count()).toBe(3);
    expect(await page.getByRole('button', { name: 'Todas' }).getAttribute('aria-pressed')).toBe('true');
    const due = deliverables.getByTestId('due-date');
    expect(
      await due.evaluateAll((dates) => dates.map((d) => [d.textContent, getComputedStyle(d).color.slice(0, 12)])),
    ).toEqual([
      ['2026-12-14', 'oklch(0.704 '],
      ['2026-12-20', 'rgb(161, 161'],
    ]);
    await page.getByRole('button', { name: 'En Progreso' }).click();
    expect(await deliverables.allInnerTexts()).toEqual([expect.stringContaining('Newsletter')]);
    await page.screenshot({ path: `${ARTIFACTS}/tasks-deliverables.png` });

    await page.getByRole('button', { name: 'Actualizar' }).click();
    await expect.poll(() => core.count('get_my_tasks')).toBe(2);
    expect(core.count('refresh_notion_data')).toBe(1);

    // A failed refresh is only logged; nothing is reloaded.
    core.on('refresh_notion_data', () => Promise.reject('Notion API error: 401'));
    await page.getByRole('button', { name: 'Actualizar' }).click();
    await expect
      .poll(() => suite.session.console)
      .toContainEqual('error: Error al actualizar datos de Notion: Notion API error: 401');
    expect(core.count('get_my_tasks')).toBe(2);
  });
});

describe('Tasks view failures', () => {
  it('says in Spanish why the board could not be read or refreshed, the core’s words going to the console', async () => {
    let load: () => unknown = () =>
      Promise.reject('Notion API returned 401 Unauthorized \u2014 {"message":"API token is invalid."}');
    const core = connectedCore({
      get_notion_status: () => ({ keyConfigured: true }),
      get_my_tasks: () => load(),
      refresh_notion_data: () => Promise.reject("Notion API error: Couldn't resolve host name"),
    });
    const page = await suite.open(core, NOW);
    await page.getByRole('navigation').getByRole('button', { name: 'Tareas' }).click();
    const error = page.getByTestId('tasks-error');
    await expect.poll(() => error.innerText()).toBe('Notion no acepta la clave de API');
    expect(
      suite.session.console.some((line) =>
        line.startsWith('error: Failed to load Notion data: Notion API returned 401'),
      ),
    ).toBe(true);

    await page.getByRole('button', { name: 'Actualizar' }).click();
    await expect.poll(() => error.innerText()).toBe('Sin conexión con Notion');
    expect(suite.session.console).toContainEqual(
      "error: Error al actualizar datos de Notion: Notion API error: Couldn't resolve host name",
    );

    // A refresh that works clears the message.
    load = () => TASKS;
    core.on('refresh_notion_data', () => null);
    await page.getByRole('button', { name: 'Actualizar' }).click();
    await expect.poll(() => error.count()).toBe(0);
    await page.getByTestId('task-row').first().waitFor();
  });
});

describe.each(WINDOW_SIZES)('where the task board’s data comes from, at $name', (size) => {
  const openTasks = async (core: FakeCore) => {
    const page = await suite.open(core, NOW);
    await page.setViewportSize(size);
    await page.getByRole('navigation').getByRole('button', { name: 'Tareas' }).click();
    return page;
  };

  it('without a key, says so and leads to Settings instead of claiming a connection', async () => {
    const page = await openTasks(connectedCore({ get_notion_status: () => ({ keyConfigured: false }) }));
    const missing = page.getByTestId('missing-key');
    await missing.waitFor();
    expect(await page.getByTestId('source-badge').innerText()).toBe('Sin clave de Notion');
    expect(await missing.innerText()).toContain('Falta la clave de API de Notion');
    expect(await page.getByText('Conectado a Notion').count()).toBe(0);
    expect(await page.getByText(/Mostrando datos reales de Notion/).count()).toBe(0);
    // Nothing to refresh without a key.
    expect(await page.getByRole('button', { name: 'Actualizar' }).count()).toBe(0);
    await page.screenshot({ path: `${ARTIFACTS}/tasks-no-key-${size.name}.png` });

    await missing.getByRole('button', { name: 'Ir a Ajustes' }).click();
    await expect.poll(() => page.locator('main h1').innerText()).toBe('Ajustes');
    expect(
      await page.getByRole('navigation').getByRole('button', { name: 'Ajustes' }).getAttribute('aria-current'),
    ).toBe('page');
    await page.getByLabel('Clave de API de Notion').waitFor();
  });

  it('with a key, says it is connected and shows real data', async () => {
    const page = await openTasks(
      connectedCore({
        get_notion_status: () => ({ keyConfigured: true }),
        get_my_tasks: () => TASKS,
        get_team_deliverables: () => DELIVERABLES,
      }),
    );
    await page.getByTestId('group-today').waitFor();
    expect(await page.getByTestId('source-badge').innerText()).toBe('Conectado a Notion');
    expect(await page.getByTestId('board-footnote').innerText()).toBe(
      'Mostrando datos reales de Notion. Haz clic en cualquier tarea para abrirla en Notion.',
    );
    await page.screenshot({ path: `${ARTIFACTS}/tasks-notion-${size.name}.png` });
  });

  it('when the core does not say, claims nothing', async () => {
    const page = await openTasks(
      connectedCore({ get_my_tasks: () => TASKS, get_team_deliverables: () => DELIVERABLES }),
    );
    await page.getByTestId('group-today').waitFor();
    await expect
      .poll(() => suite.session.console)
      .toContainEqual('warning: Failed to read the Notion key state: unknown command: get_notion_status');
    expect(await page.getByTestId('source-badge').count()).toBe(0);
    expect(await page.getByTestId('board-footnote').innerText()).toBe(
      'Haz clic en cualquier tarea para abrirla en Notion.',
    );
    expect(await page.getByRole('button', { name: 'Actualizar' }).count()).toBe(1);
    await page.screenshot({ path: `${ARTIFACTS}/tasks-unknown-source-${size.name}.png` });
  });
});
