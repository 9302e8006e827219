import { ViewFrame, ViewHeader } from '../../components/view-frame';

// Placeholder until the task board is built.
export function TasksView() {
  return (
    <ViewFrame width="medium">
      <ViewHeader title="Tareas" subtitle="Tareas reales de tu espacio de Notion" />
    </ViewFrame>
  );
}
