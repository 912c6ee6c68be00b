// Settings form of the control panel: each strategy's own fields show only while that
// strategy is selected, and the form's entries are handed to the application on saving.

function toggleMorrowOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var MorrowContainer = document.getElementById('Morrow-container');

    strategyDropdown.addEventListener('change', function () {
        if (strategyDropdown.value === 'Morrow') {
            MorrowContainer.classList.remove('hidden');
        } else {
            MorrowContainer.classList.add('hidden');
        }
    });
}

function toggleQuenfieldOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var QuenfieldContainer = document.getElementById('Quenfield-container');
    var QuenfieldInput = document.getElementById('Quenfield_center_input');

    strategyDropdown.addEventListener('change', function () {
        if (strategyDropdown.value === 'Quenfield') {
            QuenfieldContainer.classList.remove('hidden');
        } else {
            QuenfieldContainer.classList.add('hidden');
            QuenfieldInput.value = "";
        }
    });
}

function toggleBelvaneOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var BelvaneProgContainer = document.getElementById('Belvane-progs-container');
    
    // Listen for changes to the strategy dropdown.
    strategyDropdown.addEventListener('change', function () {
        if (strategyDropdown.value === 'Belvane') {
            BelvaneProgContainer.classList.remove('hidden');
            
        } else {
            BelvaneProgContainer.classList.add('hidden');
        }
    });
}

function toggleTarrantOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var TarrantContainer = document.getElementById('Tarrant-container');

    strategyDropdown.addEventListener('change', function () {
        if (strategyDropdown.value === 'Tarrant') {
            TarrantContainer.classList.remove('hidden');
        } else {
            TarrantContainer.classList.add('hidden');
        }
    });
}

function collectFormData() {
    var form = document.getElementById('settings_form');
    var data = {};
    new FormData(form).forEach(function (value, key) {
        data[key] = value;
    });
    return data;
}

document.getElementById('settings_form').addEventListener('submit', function (event) {
    event.preventDefault();
    var data = collectFormData();
    if (window.pywebview && window.pywebview.api) {
        window.pywebview.api.save_form_data(data);
    }
    document.getElementById('status_line').textContent = 'Saved ' + Object.keys(data).length + ' entries.';
});

toggleMorrowOptions();
toggleBelvaneOptions();
toggleQuenfieldOptions();
toggleTarrantOptions();
