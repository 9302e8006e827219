// A row of buttons of which one is pressed: a view's filter or period.

/** A row of choices, one pressed; `label` names the group for screen readers. */
export function Choices<T extends string>({
  options,
  value,
  onChange,
  label,
}: {
  options: readonly { id: T; label: string }[];
  value: T;
  onChange: (id: T) => void;
  label: string;
}) {
  return (
    <div className="flex flex-wrap gap-2" role="group" aria-label={label}>
      {options.map(({ id, label: text }) => (
        <button
          key={id}
          type="button"
          aria-pressed={value === id}
          onClick={() => onChange(id)}
          className={`rounded-lg px-3 py-1.5 text-sm transition-colors ${
            value === id ? 'bg-accent text-white' : 'bg-surface text-text-secondary hover:text-text-primary'
          }`}
        >
          {text}
        </button>
      ))}
    </div>
  );
}
